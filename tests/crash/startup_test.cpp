// Start-up's calibration of module headers: the values of a module's calibration resource,
// and their write into the headers of the executable and of runtime-package modules.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "testSupport.h"
#include "zelReportText.h"
#include "zelSettings.h"
#include "zelStartup.h"
#include "zelThreads.h"

using namespace zel;

namespace {

// The first 28 bytes of the optional header: magic and linker version, size of code, of
// initialised and of uninitialised data, entry point, base of code and, in the 32-bit header
// only, base of data.
struct HeaderFields {
  // In the 32-bit header v[5] is the base of code and v[6] the base of data. In the 64-bit header
  // the last four of these bytes are the low half of the image base instead.
  uint32_t v[7];
  bool operator==(const HeaderFields& o) const { return memcmp(v, o.v, sizeof v) == 0; }
};

HeaderFields Fields(HMODULE module) {
  auto* base = reinterpret_cast<const unsigned char*>(module);
  auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
  // e_lfanew leads to the four-byte PE signature; the file header follows it, and then the
  // optional header.
  const unsigned char* optional = base + dos->e_lfanew + 4 + sizeof(IMAGE_FILE_HEADER);
  HeaderFields f;
  memcpy(f.v, optional, sizeof f.v);
  return f;
}

// The size is passed apart from the array, so that wrong lengths can be tried on five real values.
// With 21 the array is shorter than the size claims, so the length has to be refused before
// anything is read by it.
bool Values(const uint32_t (&v)[5], size_t size, uintptr_t base, bool reporter, Calibration* out) {
  return CalibrationFromResource(v, size, base, reporter, out);
}

TEST(Calibration, TheResourceGivesBasesByModuleKindAndIsIgnoredWhenItsTopBitOrLengthIsWrong) {
  // Only a number for the arithmetic; no module needs to be loaded there.
  const uintptr_t base = 0x10000000;
  const uint32_t other[5] = {0x80001234, 0x80005678, 0x11111, 0x2222, 0x333};
  const uint32_t own[5] = {0x100, 0x200, 0x4444, 0x5555, 0x666};
  struct Case {
    const char* name;
    const uint32_t (&values)[5];
    size_t size;
    bool reporter, valid;
  } cases[] = {
      {"another module", other, 20, false, true},
      {"another module without the top bit", own, 20, false, false},
      {"the reporter's module", own, 20, true, true},
      {"the reporter's module with the top bit", other, 20, true, false},
      {"one byte short", other, 19, false, false},
      {"too long", other, 21, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Calibration out = {};
    ASSERT_EQ(c.valid, Values(c.values, c.size, base, c.reporter, &out));
    if (!c.valid) continue;
    if (c.reporter) {
      // For the reporter's module the first two values are distances back from labels inside the
      // running code and data. Label minus distance gives the base as an address, and subtracting
      // the module base makes it relative, as the header stores it.
      EXPECT_EQ(uint32_t(CalibrationCodeLabel() - 0x100 - base), out.baseOfCode);
      EXPECT_EQ(uint32_t(CalibrationDataLabel() - 0x200 - base), out.baseOfData);
    } else {
      // For other modules the top bit is only a mark, and the rest is the base itself: 0x80001234
      // gives 0x1234.
      EXPECT_EQ(0x1234u, out.baseOfCode);
      EXPECT_EQ(0x5678u, out.baseOfData);
    }
    EXPECT_EQ(c.values[2], out.sizeOfCode);
    EXPECT_EQ(c.values[3], out.sizeOfInitializedData);
    EXPECT_EQ(c.values[4], out.sizeOfUninitializedData);
  }
}

TEST(Calibration, StartUpCorrectsTheExecutableAndRuntimePackagesOnlyInThe32BitHeader) {
  // The same module as a runtime package and as a plain library.
  testsupport::TempFolder temp;
  const std::string source = testsupport::ProgramFolder() + "zelcalib.bpl";
  // Both copies have the same content, resource included, so the file extension is the only thing
  // that can make start-up treat them differently. Two paths also make the loader map two separate
  // modules.
  const std::string asPackage = temp.path() + "zelcalib.bpl", asLibrary = temp.path() + "zelcalib.dll";
  ASSERT_TRUE(CopyFileA(source.c_str(), asPackage.c_str(), FALSE));
  ASSERT_TRUE(CopyFileA(source.c_str(), asLibrary.c_str(), FALSE));
  HMODULE package = LoadLibraryA(asPackage.c_str());
  HMODULE library = LoadLibraryA(asLibrary.c_str());
  ASSERT_TRUE(package && library);
  HMODULE exe = GetModuleHandleA(nullptr);
  ASSERT_EQ(exe, ReporterModule());

  Calibration own = {}, other = {};
  ASSERT_TRUE(ModuleCalibration(exe, &own));
  ASSERT_TRUE(ModuleCalibration(package, &other));
  EXPECT_EQ(uint32_t(CalibrationCodeLabel() - 0x100 - uintptr_t(exe)), own.baseOfCode);
  EXPECT_EQ(0x5678u, other.baseOfData);

  // The headers are changed in memory, so the values to compare with have to be read before
  // ApplyCalibrations.
  const HeaderFields exeBefore = Fields(exe), packageBefore = Fields(package), libraryBefore = Fields(library);
  MEMORY_BASIC_INFORMATION mbi;
  ASSERT_TRUE(VirtualQuery(package, &mbi, sizeof mbi));
  const DWORD protection = mbi.Protect;
  ApplyCalibrations();
  const HeaderFields exeAfter = Fields(exe), packageAfter = Fields(package), libraryAfter = Fields(library);
  EXPECT_TRUE(libraryBefore == libraryAfter) << "a plain library keeps its header";
#if defined(_WIN64)
  // The 64-bit header has no base of data: nothing is written.
  EXPECT_TRUE(exeBefore == exeAfter);
  EXPECT_TRUE(packageBefore == packageAfter);
  EXPECT_FALSE(WriteCalibration(package, other));
  (void)protection;
#else
  // Magic with linker version, v[0], and the entry point, v[4], have to stay as they were; the
  // three sizes and two bases come from the resource.
  const HeaderFields exeWanted = {{exeBefore.v[0], 0x4444, 0x5555, 0x666, exeBefore.v[4], own.baseOfCode, own.baseOfData}};
  const HeaderFields packageWanted = {{packageBefore.v[0], 0x11111, 0x2222, 0x333, packageBefore.v[4], 0x1234, 0x5678}};
  EXPECT_TRUE(exeWanted == exeAfter);
  EXPECT_TRUE(packageWanted == packageAfter);
  // The header page gets its protection back.
  ASSERT_TRUE(VirtualQuery(package, &mbi, sizeof mbi));
  EXPECT_EQ(protection, mbi.Protect);
#endif
  FreeLibrary(library);
  FreeLibrary(package);
}

#pragma pack(push, 4)
// The layout has to match the record that the take-over reads from the mapping. With packing of 4,
// a 64-bit build has the handle at offset 4 and the times at 12; natural alignment would put them
// at 8 and 16.
struct RestartRecord {
  DWORD oldProcessId;
  HANDLE mapping;
  int64_t times[10];
};
#pragma pack(pop)

DWORD WINAPI EndLater(void* process) {
  // The old process ends a second late: the time the take-over must wait out.
  Sleep(1000);
  TerminateProcess(process, 0);
  return 0;
}

TEST(RestartTakeOver, WaitsForTheOldProcessAtMostItsLimitAndTakesItsExceptionTimes) {
  const struct {
    const char* name;
    bool endsSoon;
    // The lower bounds lie a little under the real waits, 900 for 1000 and 400 for 500, because
    // GetTickCount moves in steps of several milliseconds and the ending thread starts before the
    // clock is read. The upper bounds are wide to allow for a busy machine.
    DWORD limitMs, atLeastMs, belowMs;
  } cases[] = {
      {"the old process ends after 1 s", true, 20000, 900, 15000},
      {"the old process does not end", false, 500, 400, 10000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The old process: this program, held suspended.
    char self[MAX_PATH];
    GetModuleFileNameA(nullptr, self, MAX_PATH);
    std::string line = std::string("\"") + self + "\" --gtest_list_tests";
    STARTUPINFOA si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    // Suspended, the process never runs a test of its own, yet it has a real id and handle to wait
    // on.
    ASSERT_TRUE(CreateProcessA(nullptr, &line[0], nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &si, &pi));
    HANDLE ender = c.endsSoon ? CreateThread(nullptr, 0, EndLater, pi.hProcess, 0, nullptr) : nullptr;

    const std::string name = ProcessObjectName("zelExceptRestart");
    HANDLE map = CreateFileMappingA(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(RestartRecord), name.c_str());
    ASSERT_NE(map, nullptr);
    auto* record = static_cast<RestartRecord*>(MapViewOfFile(map, FILE_MAP_WRITE, 0, 0, sizeof(RestartRecord)));
    ASSERT_NE(record, nullptr);
    // The handle that the old process duplicated into this one: taken over and closed.
    HANDLE handedOver = nullptr;
    // Stands in for the other process's duplicate: a second handle to the same mapping, valid in
    // this process. The test keeps map for itself, so closing handedOver leaves the section alive.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), map, GetCurrentProcess(), &handedOver, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));
    record->oldProcessId = pi.dwProcessId;
    record->mapping = handedOver;
    // Ten different values, all beyond 32 bits, so a cut, shifted or repeated entry would show.
    for (int i = 0; i < 10; ++i) record->times[i] = 13000000000LL - i;
    UnmapViewOfFile(record);
    // Cleared so that the later comparison can pass only with values taken from the record.
    for (int i = 0; i < 10; ++i) RestartTimes()[i] = 0;

    const DWORD start = GetTickCount();
    ReceiveRestartState(c.limitMs);
    const DWORD elapsed = GetTickCount() - start;
    EXPECT_GE(elapsed, c.atLeastMs);
    EXPECT_LT(elapsed, c.belowMs);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(13000000000LL - i, RestartTimes()[i]);
    DWORD flags = 0;
    // The query fails only for a handle that is no longer open, which shows that the take-over
    // closed it.
    EXPECT_FALSE(GetHandleInformation(handedOver, &flags));

    CloseHandle(map);
    if (ender) {
      // The thread uses pi.hProcess, so it has to finish before that handle is closed below.
      WaitForSingleObject(ender, 5000);
      CloseHandle(ender);
    }
    // In the second case the process is still suspended and would stay behind; in the first it has
    // already ended, and the call changes nothing.
    TerminateProcess(pi.hProcess, 0);
    CloseHandle(pi.hProcess);
    CloseHandle(pi.hThread);
    for (int i = 0; i < 10; ++i) RestartTimes()[i] = 0;
  }
}

}  // namespace
