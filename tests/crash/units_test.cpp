// The reporter's unit start-up, which runs inside the module's entry point: it clears the
// previous run's report folder and leaves its internal-error boxes to the first report.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "zelSettings.h"
#include "zelThreads.h"
#include "zelTrace.h"
#include "zelUnits.h"

using namespace zel;

namespace {

std::vector<std::string> g_boxes;
void RecordBox(const std::string& text) {
  g_boxes.push_back(text);
}

bool Exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

TEST(ReporterStartup, ClearsThePreviousReportFolderAndLeavesBoxesToTheFirstReport) {
  SetInternalErrorBox(RecordBox);
  const std::string dir = TempReportFolder();
  ASSERT_FALSE(dir.empty());
  const std::string left = dir + "left.txt";
  FILE* fp = fopen(left.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  fclose(fp);

  StartupUnits();
  ShowInternalError("noted at start-up");  // as start-up's own checks report
  // The previous run's folder went with start-up; the box waits.
  EXPECT_FALSE(Exists(left));
  EXPECT_FALSE(Exists(dir.substr(0, dir.size() - 1)));
  EXPECT_TRUE(g_boxes.empty());

  // What this run puts into the folder stays through its reports.
  ASSERT_EQ(TempReportFolder(), dir);  // made anew
  fp = fopen(left.c_str(), "wb");
  ASSERT_NE(fp, nullptr);
  fclose(fp);
  const std::string report = TraceProcessReport();
  EXPECT_FALSE(report.empty());
  EXPECT_TRUE(Exists(left));
  EXPECT_EQ(g_boxes, std::vector<std::string>{"noted at start-up"});
  // Once only: a later report does not show the box again.
  TraceProcessReport();
  EXPECT_TRUE(Exists(left));
  EXPECT_EQ(g_boxes.size(), 1u);
  DeleteFileA(left.c_str());
  RemoveDirectoryA(dir.c_str());

  ShutdownUnits();
  SetInternalErrorBox(nullptr);
}

}  // namespace
