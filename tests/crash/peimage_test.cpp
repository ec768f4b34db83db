// The file names of loaded modules as the crash reporter reports them: whole however long
// the path, and in the ANSI code page (code page 1252 here) whatever characters it holds.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "testSupport.h"
#include "zelPeImage.h"
#include "zelThreads.h"

using namespace zel;

namespace {

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// A copy of a small module of the build in a folder of its own below the temp folder,
// loaded from there; folders and file go with the object.
class ModuleCopy {
 public:
  ModuleCopy(const std::vector<std::wstring>& folders, const std::wstring& fileName) {
    std::wstring at = kLongForm + Widen(temp_.path());
    for (const std::wstring& folder : folders) {
      at += folder + L"\\";
      if (!CreateDirectoryW(at.c_str(), nullptr)) return;
      made_.push_back(at);
    }
    file_ = at + fileName;
    const std::wstring source = kLongForm + Widen(testsupport::ProgramFolder()) + L"zelcalib.bpl";
    if (!CopyFileW(source.c_str(), file_.c_str(), TRUE)) return;
    module_ = LoadLibraryW(file_.c_str());
  }
  ~ModuleCopy() {
    if (module_) FreeLibrary(module_);
    if (!file_.empty()) DeleteFileW(file_.c_str());
    for (auto it = made_.rbegin(); it != made_.rend(); ++it) RemoveDirectoryW(it->c_str());
  }
  HMODULE module() const { return module_; }
  // The path below the temp folder, as 8-bit text of the expected code page.
  std::string TempPath() const { return temp_.path(); }

  static constexpr const wchar_t* kLongForm = L"\\\\?\\";

 private:
  testsupport::TempFolder temp_;
  std::vector<std::wstring> made_;
  std::wstring file_;
  HMODULE module_ = nullptr;
};

// The name without the "\\?\" form the loader may keep.
std::string Plain(std::string name) {
  if (name.compare(0, 4, "\\\\?\\") == 0) name.erase(0, 4);
  return name;
}

struct NameCase {
  const char* what;
  std::vector<std::wstring> folders;
  std::wstring file;
  std::string expected;  // below the temp folder, in code page 1252
};

// Loads a copy of a module as the case says and checks the names the reporter gives it: its
// file name, the file name of an address inside it, its entry in the module list.
void CheckModuleNames(const NameCase& c) {
  SCOPED_TRACE(c.what);
  ModuleCopy copy(c.folders, c.file);
  ASSERT_NE(copy.module(), nullptr) << "error " << GetLastError();
  const std::string expected = copy.TempPath() + c.expected;

  EXPECT_EQ(Plain(ModuleFileName(copy.module())), expected);

  HMODULE found = nullptr;
  std::string name;
  const void* code = reinterpret_cast<const void*>(GetProcAddress(copy.module(), "CalibFixture"));
  EXPECT_TRUE(ModuleFileNameOfAddress(code, found, name));
  EXPECT_EQ(found, copy.module());
  EXPECT_EQ(Plain(name), expected);

  const std::string fileOnly = ExtractFileName(expected);
  bool listed = false;
  for (const LoadedModule& m : LoadedModules())
    if (m.handle == copy.module()) listed = m.fileName == fileOnly;
  EXPECT_TRUE(listed) << "the module list names " << fileOnly;
}

// Folders of 60 characters each, count of them.
std::vector<std::wstring> LongFolders(int count) { return std::vector<std::wstring>(size_t(count), std::wstring(60, L'd')); }
std::string LongFoldersText(int count) {
  std::string s;
  for (int i = 0; i < count; ++i) s += std::string(60, 'd') + "\\";
  return s;
}

}  // namespace

TEST(ModuleFileNames, ALongPathComesOutWhole) {
  const NameCase cases[] = {
      {"a path of some 330 characters", LongFolders(5), L"long.dll", LongFoldersText(5) + "long.dll"},
      {"a path of some 700 characters", LongFolders(10), L"long.dll", LongFoldersText(10) + "long.dll"},
  };
  for (const NameCase& c : cases) CheckModuleNames(c);
}

TEST(ModuleFileNames, CharactersBeyondLatin1ComeOutInTheAnsiCodePage) {
  ASSERT_EQ(GetACP(), 1252u) << "the expected names are code page 1252 bytes";
  const NameCase cases[] = {
      {"euro sign and S caron, in code page 1252", {L"m\u20AC"}, L"\u0160koda.dll", "m\x80\\\x8Akoda.dll"},
      {"Cyrillic, outside code page 1252", {L"cyr"}, L"\u0416\u0443\u043A.dll", "cyr\\???.dll"},
  };
  for (const NameCase& c : cases) CheckModuleNames(c);
}

TEST(ModuleFileNames, AModuleThatIsNotLoadedHasNoName) {
  void* heap = VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE);
  ASSERT_NE(heap, nullptr);
  EXPECT_EQ(ModuleFileName(static_cast<HMODULE>(heap)), "");
  EXPECT_EQ(ModuleFileNameWide(static_cast<HMODULE>(heap)), L"");
  VirtualFree(heap, 0, MEM_RELEASE);
}
