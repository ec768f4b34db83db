// Loading a grid's saved layout of 10,000 entries: kxGridLoadLayout (the section read from the
// ini file, each entry turned into a Selected line, the lines applied to the dataset's fields)
// against the system's own read of the same section (GetPrivateProfileSectionA, its lines split
// at '=' into names and values), in the same run. Warm-up, then alternating rounds; the median
// ratio and its range.
// Run: $WINE64 build/win64/bin/layoutload_bench.exe [entries] [rounds]
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "DBFields.h"
#include "Dialogs.h"
#include "Forms.h"
#include "JnMemDS.h"
#include "Kxdbgrid.h"
#include "KxgridLayout.h"
#include "benchClock.h"

// Builds a temporary ini section and a grid bound to a small in-memory dataset, then times two
// readers of that section against each other. Both readers are lambdas that leave their last count
// in locals of main, which are printed after the comparison so that the timed work can be checked.
// The file has to be written and closed before either reader runs, and is deleted at the end.
int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 7;
  char tmp[MAX_PATH];
  GetTempPathA(MAX_PATH, tmp);
  const std::string file = std::string(tmp) + "layoutload_bench.ini";
  std::string text = "[Form1Grid1]\r\nName=12;;Who;;F\r\nAmount=7;;Paid;;T\r\n";
  // Two entries are already in the text, hence entries - 2. Widths cycle from 5 to 34: i = 31
  // gives "Column31=6;;Title 31;;F".
  for (int i = 0; i < entries - 2; ++i)
    text += "Column" + std::to_string(i) + "=" + std::to_string(5 + i % 30) + ";;Title " + std::to_string(i) + ";;F\r\n";
  HANDLE h = CreateFileA(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  DWORD written = 0;
  WriteFile(h, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(h);

  // Boxes are counted, never shown.
  int boxes = 0;
  vcl::ResponderScope responder{vcl::TResponder{[&](const vcl::TMessageRequest&) {
                                                  ++boxes;
                                                  return int(vcl::mrOk);
                                                },
                                                nullptr, nullptr}};
  base::TJnMemoryData ds(nullptr);
  // Name and Amount match the section's first two entries; City has no entry, and the ColumnN
  // entries match no field.
  ds.FieldDefs().Add("Name", vcl::ftString, 20);
  ds.FieldDefs().Add("Amount", vcl::ftInteger);
  ds.FieldDefs().Add("City", vcl::ftString, 15);
  ds.Open();
  vcl::TForm* form = vcl::Create<vcl::TForm>(nullptr);
  form->SetName("Form1");
  vcl::TDataSource* source = vcl::Create<vcl::TDataSource>(form);
  source->SetDataSet(&ds);
  kxgrid::TkxDBGrid* grid = vcl::Create<kxgrid::TkxDBGrid>(form);
  grid->SetName("Grid1");
  grid->SetParent(form);
  grid->SetBounds(0, 0, 300, 200);
  grid->SetDataSource(source);
  grid->Handle();
  grid->IniAttributes()->SetOwnerName("Form1");
  grid->IniAttributes()->SetFileName(file);

  int lines = 0, pairs = 0;
  auto load = [&] {
    // Emptied first, so that the count below is that of a single load and not a sum over the
    // rounds.
    grid->Selected().Clear();
    kxgrid::kxGridLoadLayout(grid);
    lines = grid->Selected().Count();
  };
  // At 10,000 entries the section takes under 300 KB; a section larger than the buffer would be
  // cut short by the call.
  std::vector<char> buf(1 << 20);
  auto system = [&] {
    DWORD n = GetPrivateProfileSectionA("Form1Grid1", buf.data(), DWORD(buf.size()), file.c_str());
    std::vector<std::pair<std::string, std::string>> read;
    // The lines come back null-terminated one after another. "Name=12;;Who;;F" has length 15, so i
    // moves on by 16, and the first '=' splits it into "Name" and "12;;Who;;F".
    for (size_t i = 0; i < n && buf[i];) {
      const char* line = &buf[i];
      const size_t len = std::strlen(line);
      i += len + 1;
      const char* eq = static_cast<const char*>(std::memchr(line, '=', len));
      if (eq) read.emplace_back(std::string(line, eq), std::string(eq + 1, line + len));
    }
    pairs = int(read.size());
  };

  std::printf("a section of %d entries (two name fields of the dataset, the rest none of its fields)\n", entries);
  std::printf("A = kxGridLoadLayout: the section read once from the file, each entry's value found and turned into a\n"
              "Selected line, the lines checked and applied to the dataset's fields (the grid laid out anew); B = the\n"
              "system's GetPrivateProfileSectionA of the same section, its lines split into names and values.\n");
  bench::Print("layout load", "grid", "system", bench::Compare(load, system, rounds));
  // The box count adds up over every load, warm-up included, while the other counts come from the
  // last run.
  std::printf("A: %d Selected lines, Name %d characters wide, %d warnings; B: %d entries\n", lines,
              ds.FieldByName("Name")->DisplayWidth(), boxes, pairs);
  // Freed while ds, a local that the data source points to, still exists.
  form->Free();
  DeleteFileA(file.c_str());
  return 0;
}
