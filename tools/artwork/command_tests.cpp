// The artwork tool as a command: what it writes for every registered gauge
// (the resource script, the same bytes twice) and how it refuses.
#include "tools/artwork/artwork_test_support.h"

namespace {

using namespace artwork_test;

// --- Every registered gauge ---------------------------------------------------

TEST_P(RegisteredGauge, ResourceScriptListsEveryBitmapInOrder) {
  const GaugeArtwork& gauge = Gauge();
  std::istringstream script(ReadText(GaugeDirectory(gauge) / "bitmaps.rc"));
  const std::regex line_form(R"re(0x([0-9A-Fa-f]+) BITMAP "([^"/\\]+)")re");
  std::string line;
  size_t listed = 0;
  while (std::getline(script, line)) {
    std::smatch match;
    ASSERT_TRUE(std::regex_match(line, match, line_form)) << line;
    ASSERT_LT(listed, gauge.bitmaps.size()) << line;
    EXPECT_AS_WRITTEN(std::stoul(match[1].str(), nullptr, 16), gauge.bitmaps[listed].id) << line;
    EXPECT_TRUE(fs::is_regular_file(GaugeDirectory(gauge) / match[2].str())) << line;
    ++listed;
  }
  EXPECT_AS_WRITTEN(listed, gauge.bitmaps.size());
}

TEST_P(RegisteredGauge, TwoRunsWriteTheSameBytes) {
  const GaugeArtwork& gauge = Gauge();
  const fs::path first = GaugeDirectory(gauge);
  const fs::path second = GaugeDirectory(gauge, 1);
  size_t compared = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(first)) {
    const fs::path name = entry.path().filename();
    EXPECT_AS_WRITTEN(ReadBytes(entry.path()), ReadBytes(second / name)) << name;
    ++compared;
  }
  EXPECT_AS_WRITTEN(compared, gauge.bitmaps.size() + 1);  // the bitmaps and bitmaps.rc
}

INSTANTIATE_TEST_SUITE_P(AllGauges, RegisteredGauge,
                         testing::ValuesIn(RegisteredGauges([](auto&) { return true; })),
                         GaugeCaseName);

// --- The command's errors -------------------------------------------------------

TEST(GaugeArtworkCommand, UnknownGaugeIsRefusedWithOneLineAndExitTwo) {
  const fs::path scratch = NewScratchDirectory();
  const ToolRun run =
      RunTool("KD_NO_SUCH_GAUGE '" + (scratch / "art").string() + "'", scratch / "stderr.txt");
  EXPECT_AS_WRITTEN(run.exit_status, 2);
  EXPECT_NE(run.error_output.find("KD_NO_SUCH_GAUGE"), std::string::npos) << run.error_output;
  ASSERT_FALSE(run.error_output.empty());
  EXPECT_AS_WRITTEN(run.error_output.find('\n'), run.error_output.size() - 1) << run.error_output;
  EXPECT_FALSE(fs::exists(scratch / "art" / "bitmaps.rc"));
}

// A run that fails part way (here: the last bitmap cannot be put in place)
// must not leave a bitmaps.rc behind, not even the one of an earlier run.
TEST(GaugeArtworkCommand, FailedRunLeavesNoResourceScript) {
  const GaugeArtwork& gauge = artwork::RegisteredGauges().front();
  const fs::path scratch = NewScratchDirectory();
  const fs::path directory = scratch / "art";
  fs::create_directories(directory / ("bitmap_" + HexId(gauge.bitmaps.back().id) + ".bmp"));
  std::ofstream(directory / "bitmaps.rc") << "0x0001 BITMAP \"stale.bmp\"\n";
  const ToolRun run = RunTool(std::string(gauge.gauge_name) + " '" + directory.string() + "'",
                              scratch / "stderr.txt");
  EXPECT_AS_WRITTEN(run.exit_status, 1) << run.error_output;
  EXPECT_FALSE(fs::exists(directory / "bitmaps.rc"));
}

}  // namespace
