// Tests of the log configuration: the debug-flags file, output file names and the log list "files.qxloglist".
#include "foundation/CDebugFileParser.h"
#include "foundation/CLogFileListParser.h"
#include "foundation/DeviceFamily.h"
#include "foundation/LogMsgWriter.h"
#include "tests/foundation/LogTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <sys/wait.h>
#include <unistd.h>
#include "tests/support/CaseName.h"

namespace {

using qxtest::CountOf;
using qxtest::LogDir;
using qxtest::ReadFile;
using qxtest::WriteDebugFlags;
using qxtest::WriteFile;

struct MaskCase {
  const char* element;  // the DebugWriter element(s) of the file
  uint32_t levelMask;
  uint32_t outputMask;
};

class DebugFlagsTest : public qxtest::PlatformRootTest, public ::testing::WithParamInterface<MaskCase> {};

// Catches wrong binary parsing, case-sensitive names, a writer configured without flags, and wrong defaults.
TEST_P(DebugFlagsTest, ConfiguresTheMasks) {
  qxtest::DebugOutputCapture debugger;
  WriteDebugFlags(GetParam().element);
  LogMsgWriter writer("qxVANTIKOR0");
  EXPECT_EQ(writer.getLevelMask(), GetParam().levelMask);
  EXPECT_EQ(writer.getOutputMask(), GetParam().outputMask);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DebugFlagsTest,
    ::testing::Values(
        MaskCase{"<DebugWriter name=\"qxVANTIKOR0\" flags=\"101110\" />", 0x8000002Eu, 2u},
        MaskCase{"<DebugWriter name=\"QXvantikor0\" flags=\"1\" outputmask=\"11\" />", 0x80000001u, 3u},
        MaskCase{"<DebugWriter name=\"qxVANTIKOR0\" flags=\"100000000000000000000000000000001\" />", 0x80000001u, 2u},
        MaskCase{"<DebugWriter name=\"qxVANTIKOR0\" flags=\"1x1\" />", 0x80000005u, 2u},
        MaskCase{"<DebugWriter name=\"qxVANTIKOR0\" />", 0x80000000u, 0u},
        MaskCase{"<DebugWriter name=\"qxVANTIKOR\" flags=\"1\" />", 0x80000000u, 0u},
        MaskCase{"<DebugWriter NAME=\"qxVANTIKOR0\" flags=\"1\" />", 0x80000000u, 0u},
        MaskCase{"<DebugWriter name=\"qxVANTIKOR0\" flags=\"1\" outputmask=\"100\" />", 0x80000001u, 0u},
        MaskCase{"<DebugWriter name=\"qxVANTIKOR0\" flags=\"1\" /><DebugWriter name=\"qxvantikor0\" flags=\"10\" "
                 "outputmask=\"1\" />",
                 0x80000002u, 1u}),
    [](const auto& i) { return std::to_string(i.index) + "_levels_" + std::to_string(i.param.levelMask) + "_outputs_" + std::to_string(i.param.outputMask); });

class LogConfigTest : public qxtest::PlatformRootTest {
protected:
  qxtest::DebugOutputCapture debugger;
};

// Catches a STDLOGDIR that is not replaced, a doubled extension, or an extension compared without case.
TEST(LogFileNames, BuildOutputFileName) {
  EXPECT_EQ(LogMsgWriter::buildOutputFileName("/logs", "STDLOGDIR/drv", 1), "/logs/drv.txt");
  EXPECT_EQ(LogMsgWriter::buildOutputFileName("/logs", "STDLOGDIR/drv.txt", 1), "/logs/drv.txt");
  EXPECT_EQ(LogMsgWriter::buildOutputFileName("/logs", "STDLOGDIR/drv.TXT", 1), "/logs/drv.TXT.txt");
  EXPECT_EQ(LogMsgWriter::buildOutputFileName("/logs", "STDLOGDIR/a/STDLOGDIR", 0), "/logs/a/STDLOGDIR.xml");
  EXPECT_EQ(LogMsgWriter::buildOutputFileName("/logs", "/tmp/x", 2), "/tmp/x.qxlog");
  EXPECT_EQ(LogMsgWriter::buildOutputFileName("/logs", "x", 7), "x.xml");
  EXPECT_EQ(CDebugFileParser::parseFileFormat("QxLog"), 2);
  EXPECT_EQ(CDebugFileParser::parseFileFormat("xml"), 0);
}

// Catches a file that configures one writer for the other, or a writer left talking although no element names it.
TEST_F(LogConfigTest, OneFileConfiguresTwoWritersAndSilencesTheRest) {
  WriteDebugFlags("<DebugWriter name=\"qxVANTIKOR\" flags=\"1000\" outputmask=\"100\" outputfile=\"STDLOGDIR/module\" "
                  "fileFormat=\"text\" />\n"
                  "<DebugWriter name=\"qxVANTIKOR0\" flags=\"100000\" outputmask=\"110\" outputfile=\"STDLOGDIR/board0\" "
                  "clearFile=\"1\" />\n");
  {
    LogMsgWriter module(qx::GetDeviceFamilyName().c_str());
    LogMsgWriter board(qx::GetDeviceLogWriterName(0).c_str());
    LogMsgWriter other(qx::GetDeviceLogWriterName(1).c_str());
    EXPECT_EQ(module.getLogFileName(), LogDir() + "/module.txt");
    EXPECT_EQ(board.getLogFileName(), LogDir() + "/board0.xml");
    EXPECT_EQ(other.getOutputMask(), 0u);
    EXPECT_EQ(other.getLogFileName(), "");
    module.writeError("%s: module error\n", "f");
    module.writeInformation("%s: module info\n", "f");
    board.writeInformation("%s: board info\n", "f");
    other.writeImportantInformation("%s: other important\n", "f");
  }
  const std::string moduleText = ReadFile(LogDir() + "/module.txt");
  EXPECT_NE(moduleText.find("f: module error"), std::string::npos);
  EXPECT_EQ(moduleText.find("module info"), std::string::npos);
  const std::string boardText = ReadFile(LogDir() + "/board0.xml");
  EXPECT_NE(boardText.find("f: board info"), std::string::npos);
  EXPECT_TRUE(qxtest::ParseXML(boardText).wellFormed);
  const std::string text = debugger.Text();
  EXPECT_NE(text.find("output set to system debug output, file(" + LogDir() + "/board0.xml)"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("qxVANTIKOR1"), std::string::npos) << "a silenced writer writes not even its configuration";
  EXPECT_EQ(text.find("other important"), std::string::npos);
}

// Catches a truncated file that is silently accepted: the final parse call reports it.
TEST_F(LogConfigTest, TruncatedDebugFlagsFileIsReported) {
  WriteFile(LogDir() + "/qxDebugFlags.qxd", "<DebugWriterList><DebugWriter name=\"W\" flags=\"1000\" outputmask=\"10\" />");
  LogMsgWriter writer("W");
  const std::string text = debugger.Text();
  EXPECT_NE(text.find("}: LogMsgWriter::processDebugData: ERROR!!! XML error: 3(no element found).\n"),
            std::string::npos)
      << text;
  // The element seen before the error keeps its effect.
  EXPECT_EQ(writer.getLevelMask(), 0x80000008u);
}

// Catches unknown elements that are not reported, or that stop the configuration.
TEST_F(LogConfigTest, UnknownElementsGoToTheDebugger) {
  WriteDebugFlags("<Other/><DebugWriter name=\"W\" flags=\"1000\" outputmask=\"10\" />");
  LogMsgWriter writer("W");
  EXPECT_NE(debugger.Text().find("CDebugFileParser::OnStartElement: Unrecognized XML tag: Other\n"), std::string::npos);
  EXPECT_EQ(writer.getLevelMask(), 0x80000008u);
}

// Catches a clearFile default that keeps (or a clearFile="0" that drops) the old lines of a file nobody uses.
TEST_F(LogConfigTest, ClearFileAbsentStartsTheFileEmpty) {
  for (const char* clear : {"", " clearFile=\"0\""}) {
    WriteFile(LogDir() + "/c.txt", "old line\n");
    WriteDebugFlags(std::string("<DebugWriter name=\"W\" flags=\"1000\" outputmask=\"100\" outputfile=\"STDLOGDIR/c\" "
                                "fileFormat=\"text\"") + clear + " />");
    { LogMsgWriter writer("W"); }
    const std::string text = ReadFile(LogDir() + "/c.txt");
    EXPECT_EQ(text.find("old line") != std::string::npos, *clear != '\0') << clear << "\n" << text;
    EXPECT_NE(text.find("logCurrentConfiguration"), std::string::npos) << text;
  }
}

// Catches an empty output file name that is not turned into "defaultLog" in the current folder.
TEST_F(LogConfigTest, EmptyOutputFileWritesDefaultLogInTheCurrentFolder) {
  WriteDebugFlags("<DebugWriter name=\"W\" flags=\"1000\" outputmask=\"100\" outputfile=\"\" fileFormat=\"text\" />");
  const std::string previous = std::filesystem::current_path();
  std::filesystem::current_path(platformRoot_.Root());
  {
    LogMsgWriter writer("W");
    EXPECT_EQ(writer.getLogFileName(), "defaultLog.txt");
    writer.writeError("%s: here\n", "f");
  }
  std::filesystem::current_path(previous);
  EXPECT_NE(ReadFile(platformRoot_.Root() + "/defaultLog.txt").find("f: here"), std::string::npos);
}

// Catches a log list rebuilt by a later process, one that keeps files that do not exist, and a first user that
// does not add its ".qxlog" file.
TEST_F(LogConfigTest, LogListIsRebuiltByTheFirstProcessOnly) {
  const std::string list = LogDir() + "/files.qxloglist";
  WriteFile(LogDir() + "/exists.qxlog", "");
  WriteFile(list, "<logfiles>\n  <logfile name=\"stale.qxlog\" />\n</logfiles>");
  WriteDebugFlags("<DebugWriter name=\"Other\" flags=\"1\" outputfile=\"STDLOGDIR/exists\" fileFormat=\"qxlog\" />\n"
                  "<DebugWriter name=\"Other\" flags=\"1\" outputfile=\"STDLOGDIR/sub/missing\" fileFormat=\"qxlog\" />\n"
                  "<DebugWriter name=\"Q\" flags=\"1000\" outputmask=\"100\" outputfile=\"STDLOGDIR/new\" "
                  "fileFormat=\"qxlog\" />\n");
  {
    // The first writer on the machine: rebuilds the list from the configured files that exist, then, as the
    // first user of new.qxlog, adds that file.
    LogMsgWriter first("Nobody");
    EXPECT_EQ(ReadFile(list), "<logfiles>\n  <logfile name=\"exists.qxlog\" />\n</logfiles>");
    LogMsgWriter q("Q");
    // Entries are sorted as they stand: the new entry is a full path, the listed ones are bare names.
    EXPECT_EQ(ReadFile(list), "<logfiles>\n  <logfile name=\"new.qxlog\" />\n  <logfile name=\"exists.qxlog\" />\n</logfiles>");

    // A second process while this one logs: it is not the first, so it leaves the list alone.
    WriteFile(list, "<logfiles>\n  <logfile name=\"kept.qxlog\" />\n</logfiles>");
    const pid_t child = fork();
    if (child == 0) {
      LogMsgWriter later("Nobody");
      _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(ReadFile(list), "<logfiles>\n  <logfile name=\"kept.qxlog\" />\n</logfiles>");
  }
  // No process logs any more: the next writer is the first again and rebuilds.
  LogMsgWriter again("Nobody");
  EXPECT_EQ(ReadFile(list),
            "<logfiles>\n  <logfile name=\"exists.qxlog\" />\n  <logfile name=\"new.qxlog\" />\n</logfiles>");
}

// Catches names with a tab, line feed or carriage return that come back from
// the list with blanks (a reader normalises white space in attribute values),
// here when the second first user rewrites the entry of the first.
TEST_F(LogConfigTest, LogListKeepsWhiteSpaceInNames) {
  WriteDebugFlags("<DebugWriter name=\"T\" flags=\"1000\" outputmask=\"100\" outputfile=\"STDLOGDIR/tab&#9;name\" "
                  "fileFormat=\"qxlog\" />\n"
                  "<DebugWriter name=\"N\" flags=\"1000\" outputmask=\"100\" "
                  "outputfile=\"STDLOGDIR/line&#10;feed&#13;return &amp; &lt;more&gt;\" fileFormat=\"qxlog\" />\n");
  {
    LogMsgWriter first("Nobody");
    LogMsgWriter t("T");
    LogMsgWriter n("N");
  }
  std::FILE* list = std::fopen((LogDir() + "/files.qxloglist").c_str(), "r");
  ASSERT_NE(list, nullptr);
  CLogFileListParser parser;
  EXPECT_TRUE(parser.ParseFile(list, 1024, nullptr, nullptr));
  std::fclose(list);
  EXPECT_EQ(parser.names,
            (std::vector<std::string>{"line\nfeed\rreturn & <more>.qxlog", "tab\tname.qxlog"}));
}

} // namespace
