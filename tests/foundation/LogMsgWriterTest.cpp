// Tests of the log writer: levels, destinations, the byte-exact line formats, the file formats and their users.
#include "foundation/FoundationLog.h"
#include "foundation/LogMsgWriter.h"
#include "tests/foundation/LogTestSupport.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using qxtest::CountOf;
using qxtest::LogDir;
using qxtest::ReadFile;
using qxtest::WriteDebugFlags;

class LogWriterTest : public qxtest::PlatformRootTest {
protected:
  qxtest::DebugOutputCapture debugger;
};

const std::string kPid = [] {
  char buffer[16];
  std::snprintf(buffer, sizeof(buffer), "%10d", static_cast<int>(getpid()));
  return std::string(buffer);
}();

// Catches a wrong line layout of the debugger and standard-output destinations, and a first dt other than 0.
TEST_F(LogWriterTest, DebuggerAndStandardOutputLinesAreByteExact) {
  // In a child process that has written nothing yet (ctest runs every case in a process of its own), the
  // writer's configuration line is the first message of the library: it shows dt 0.
  const pid_t child = fork();
  if (child == 0) {
    qxtest::DebugOutputCapture capture;
    WriteDebugFlags("<DebugWriter name=\"w\" flags=\"1000\" outputmask=\"10\" />\n");
    {
      LogMsgWriter writer("W");
      writer.writeError("%s: ERROR!!! %d\n", "f", 7);
    }
    char pid[16];
    std::snprintf(pid, sizeof(pid), "%10d", static_cast<int>(getpid()));
    const std::regex lines(std::string("^\\{[ 0-9]{10},          0, ") + pid +
                           "\\}: LogMsgWriter::logCurrentConfiguration: output set to system debug output, bitmask "
                           "set to 10000000 00000000 00000000 00001000.\n"
                           "\\{[ 0-9]{10}, [ 0-9]{10}, " + pid + "\\}: f: ERROR!!! 7\n$");
    _exit(std::regex_match(capture.Text(), lines) ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  WriteDebugFlags("<DebugWriter name=\"W\" flags=\"1000\" outputmask=\"1\" />\n");
  LogMsgWriter writer("W");
  ::testing::internal::CaptureStdout();
  writer.writeError("%s: to stdout\n", "g");
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_TRUE(std::regex_match(out, std::regex("^\\{[ 0-9]{10}, [ 0-9]{10}, " + kPid + "\\}: g: to stdout\n$"))) << out;
  EXPECT_EQ(debugger.Text().find("to stdout"), std::string::npos);
}

// Catches a default writer that writes more than level 31, or a wrong configuration line.
TEST_F(LogWriterTest, DefaultsWriteOnlyImportantInformationToTheDebugger) {
  LogMsgWriter writer("W");
  EXPECT_EQ(writer.getLevelMask(), 0x80000000u);
  EXPECT_EQ(writer.getOutputMask(), 2u);
  writer.writeProcessInformation("%s: p\n", "f");
  writer.writeWarning("%s: w\n", "f");
  writer.writeError("%s: e\n", "f");
  writer.writeInformation("%s: i\n", "f");
  writer.writeImportantInformation("%s: important\n", "f");
  const std::string text = debugger.Text();
  EXPECT_NE(text.find("}: LogMsgWriter::logCurrentConfiguration: output set to system debug output, bitmask set to "
                      "10000000 00000000 00000000 00000000.\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("}: f: important\n"), std::string::npos);
  EXPECT_EQ(CountOf(text, "}: "), 2u) << text;
}

// Catches a text log line with a wrong head, a td that does not start at 0 and a line break added by the writer.
TEST_F(LogWriterTest, TextFileLinesAreTheHeadFollowedByTheText) {
  WriteDebugFlags("<DebugWriter name=\"W\" flags=\"1000\" outputmask=\"100\" outputfile=\"STDLOGDIR/drv\" "
                  "fileFormat=\"Text\" />\n");
  {
    LogMsgWriter writer("W");
    EXPECT_EQ(writer.getLogFileName(), LogDir() + "/drv.txt");
    writer.writeError("%s: no break", "f");
    writer.writeError("%s: done\n", "f");
  }
  const std::string text = ReadFile(LogDir() + "/drv.txt");
  // The writer's own configuration line (level 31) is the file's first line, with td 0.
  const std::string head = "ts=\"[ 0-9]{10}\" td=\"[ 0-9]{10}\" procId=\"" + kPid + "\" df=\" 3\":";
  EXPECT_TRUE(std::regex_match(
      text, std::regex("^ts=\"[ 0-9]{10}\" td=\"         0\" procId=\"" + kPid +
                       "\" df=\"31\":LogMsgWriter::logCurrentConfiguration: output set to file\\(" + LogDir() +
                       "/drv.txt\\), bitmask set to 10000000 00000000 00000000 00001000.\n" + head + "f: no break" +
                       head + "f: done\n$")))
      << text;
}

// Catches an XML log that is not one document: head, escaped elements, tail.
TEST_F(LogWriterTest, XmlFileIsOneDocumentWithEscapedMessages) {
  WriteDebugFlags("<DebugWriter name=\"W\" flags=\"1000\" outputmask=\"100\" outputfile=\"STDLOGDIR/log\" "
                  "stylesheet=\"my.xsl\" />\n");
  const std::string path = LogDir() + "/log.xml";
  {
    LogMsgWriter writer("W");
    writer.writeError("%s: a \"quoted\" <tag> & more\n", "f");
  }
  const std::string text = ReadFile(path);
  const std::string head = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\" standalone=\"yes\"?>\n"
                           "<?xml-stylesheet href=\"my.xsl\" type=\"text/xsl\"?>\n"
                           "<QuorixLogFile name=\"" + path + "\">\n";
  ASSERT_EQ(text.compare(0, head.size(), head), 0) << text;
  const std::string pid = std::to_string(getpid());
  EXPECT_TRUE(std::regex_match(text.substr(head.size()),
                               std::regex("^<logmsg ts=\"[0-9]+\" td=\"0\" procId=\"" + pid +
                                          "\" df=\"31\" msg=\"LogMsgWriter::logCurrentConfiguration: [^\n]*\n\" />\n"
                                          "<logmsg ts=\"[0-9]+\" td=\"[0-9]+\" procId=\"" + pid +
                                          "\" df=\"3\" msg=\"f: a &quot;quoted&quot; &lt;tag&gt; &amp; more\n\" />\n"
                                          "</QuorixLogFile>$")))
      << text;
  const qxtest::ParsedXML parsed = qxtest::ParseXML(text);
  ASSERT_TRUE(parsed.wellFormed) << parsed.error;
  ASSERT_EQ(parsed.messages.size(), 2u);
  EXPECT_EQ(parsed.messages[1], "f: a \"quoted\" <tag> & more ");
}

// Catches a head that breaks the document when the file's path holds a character reserved in XML.
TEST_F(LogWriterTest, ReservedCharactersInThePathKeepTheDocumentWellFormed) {
  WriteDebugFlags("<DebugWriter name=\"W\" flags=\"1000\" outputmask=\"100\" outputfile=\"STDLOGDIR/R&amp;D\" />\n");
  {
    LogMsgWriter writer("W");
    writer.writeError("%s: x\n", "f");
  }
  const std::string text = ReadFile(LogDir() + "/R&D.xml");
  EXPECT_NE(text.find("<QuorixLogFile name=\"" + LogDir() + "/R&amp;D.xml\">"), std::string::npos) << text;
  EXPECT_TRUE(qxtest::ParseXML(text).wellFormed);
}

// Catches a head or tail written into a ".qxlog" file, and a style sheet line for "none".
TEST_F(LogWriterTest, QxlogFilesHoldOnlyElements) {
  WriteDebugFlags("<DebugWriter name=\"W\" flags=\"1000\" outputmask=\"100\" outputfile=\"STDLOGDIR/x\" "
                  "fileFormat=\"qxlog\" />\n"
                  "<DebugWriter name=\"V\" flags=\"1000\" outputmask=\"100\" outputfile=\"STDLOGDIR/v\" "
                  "stylesheet=\"none\" />\n");
  {
    LogMsgWriter w("W");
    LogMsgWriter v("V");
    w.writeError("%s: one\n", "f");
    v.writeError("%s: two\n", "f");
  }
  const std::string qxlog = ReadFile(LogDir() + "/x.qxlog");
  EXPECT_EQ(qxlog.rfind("<logmsg ", 0), 0u) << qxlog;
  EXPECT_EQ(CountOf(qxlog, "<logmsg "), 2u) << "the configuration line and the message";
  EXPECT_EQ(qxlog.find("QuorixLogFile"), std::string::npos);
  const std::string xml = ReadFile(LogDir() + "/v.xml");
  EXPECT_EQ(xml.find("xml-stylesheet"), std::string::npos);
  EXPECT_TRUE(qxtest::ParseXML(xml).wellFormed);
}

// Catches a resumed file that loses old messages, repeats the head or restarts td.
TEST_F(LogWriterTest, ResumingAnXmlFileKeepsOldMessagesUnderOneHead) {
  WriteDebugFlags("<DebugWriter name=\"W\" flags=\"1000\" outputmask=\"100\" outputfile=\"STDLOGDIR/log\" clearFile=\"0\" />\n");
  const std::string path = LogDir() + "/log.xml";
  {
    LogMsgWriter writer("W");
    writer.writeError("%s: old\n", "f");
  }
  // A second run: the old tail goes, one head stays, td continues from the last old ts.
  {
    LogMsgWriter writer("W");
    usleep(20000);
    writer.writeError("%s: new\n", "f");
  }
  const std::string text = ReadFile(path);
  EXPECT_EQ(CountOf(text, "<?xml version"), 1u) << text;
  EXPECT_EQ(CountOf(text, "</QuorixLogFile>"), 1u) << text;
  const qxtest::ParsedXML parsed = qxtest::ParseXML(text);
  ASSERT_TRUE(parsed.wellFormed) << parsed.error << "\n" << text;
  // Each run wrote its configuration line and one message.
  ASSERT_EQ(parsed.messages.size(), 4u);
  EXPECT_EQ(parsed.messages[1], "f: old ");
  EXPECT_EQ(parsed.messages[3], "f: new ");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(text, m, std::regex("msg=\"f: new")));
  const std::string second = text.substr(text.rfind("<logmsg"));
  EXPECT_EQ(second.find("td=\"0\""), std::string::npos) << second;
}

// Catches helper warnings that bypass the writer, or that reach a writer after it is gone.
TEST_F(LogWriterTest, FoundationWarningsGoThroughTheRedirectingWriter) {
  WriteDebugFlags("<DebugWriter name=\"W\" flags=\"100\" outputmask=\"10\" />\n");
  {
    LogMsgWriter writer("W");
    writer.redirectFoundationLog();
    debugger.Clear();
    qx::FoundationLogWarning("qx::X: WARNING!!! 50% done\n");
    EXPECT_TRUE(std::regex_match(debugger.Text(), std::regex("^\\{[ 0-9]{10}, [ 0-9]{10}, " + kPid +
                                                             "\\}: qx::X: WARNING!!! 50% done\n$")))
        << debugger.Text();
  }
  debugger.Clear();
  qx::FoundationLogWarning("qx::X: WARNING!!! after\n");
  EXPECT_EQ(debugger.Text(), "qx::X: WARNING!!! after\n");
}

// Catches texts cut at the first buffer size.
TEST_F(LogWriterTest, LongMessagesAreWrittenInFull) {
  WriteDebugFlags("<DebugWriter name=\"W\" flags=\"1000\" outputmask=\"10\" />\n");
  LogMsgWriter writer("W");
  const std::string big(5000, 'z');
  writer.writeError("%s: %s|%s\n", "f", big.c_str(), big.c_str());
  EXPECT_NE(debugger.Text().find("f: " + big + "|" + big + "\n"), std::string::npos);
}

// Catches a missing folder that silences the other destinations.
TEST_F(LogWriterTest, AFileThatCannotBeCreatedStopsOnlyTheFileOutput) {
  WriteDebugFlags("<DebugWriter name=\"W\" flags=\"1000\" outputmask=\"110\" outputfile=\"STDLOGDIR/no/such/dir/log\" />\n");
  LogMsgWriter writer("W");
  EXPECT_EQ(writer.getOutputMask(), 2u);
  writer.writeError("%s: still here\n", "f");
  const std::string text = debugger.Text();
  EXPECT_NE(text.find("}: LogMsgWriter::setOutputToFile: ERROR!!! Can't create file '" + LogDir() +
                      "/no/such/dir/log.xml'. Stopping file output\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("f: still here"), std::string::npos);
}

// Catches two processes that each write a head or a tail, or whose lines are lost: one well-formed document.
TEST_F(LogWriterTest, TwoProcessesWriteOneXmlDocument) {
  WriteDebugFlags("<DebugWriter name=\"W\" flags=\"1000\" outputmask=\"100\" outputfile=\"STDLOGDIR/shared\" />\n");
  const std::string path = LogDir() + "/shared.xml";
  int ready[2], go[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(go), 0);
  auto* parentWriter = new LogMsgWriter("W");
  const pid_t child = fork();
  if (child == 0) {
    // The child never touches the parent's writer: named objects are opened anew.
    {
      LogMsgWriter writer("W");
      char c = 1;
      (void)!write(ready[1], &c, 1);
      (void)!read(go[0], &c, 1);
      for (int i = 0; i < 50; ++i) writer.writeError("%s: child %d\n", "f", i);
    }
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  (void)!write(go[1], &c, 1);
  for (int i = 0; i < 50; ++i) parentWriter->writeError("%s: parent %d\n", "f", i);
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // The child has left: the file is still open here, so it has no tail yet.
  EXPECT_EQ(ReadFile(path).find("</QuorixLogFile>"), std::string::npos);
  delete parentWriter;

  const std::string text = ReadFile(path);
  EXPECT_EQ(CountOf(text, "<?xml version"), 1u);
  EXPECT_EQ(CountOf(text, "</QuorixLogFile>"), 1u);
  const qxtest::ParsedXML parsed = qxtest::ParseXML(text);
  ASSERT_TRUE(parsed.wellFormed) << parsed.error << "\n" << text;
  // Fifty messages and the configuration line of each process.
  EXPECT_EQ(parsed.messages.size(), 102u);
  EXPECT_EQ(CountOf(text, "procId=\"" + std::to_string(child) + "\""), 51u);
  EXPECT_EQ(CountOf(text, "procId=\"" + std::to_string(getpid()) + "\""), 51u);
}

// Catches writers of one process that interleave their lines in a shared file.
TEST_F(LogWriterTest, ThreadsWritingOneFileKeepEveryLineWhole) {
  WriteDebugFlags("<DebugWriter name=\"W\" flags=\"1000\" outputmask=\"110\" outputfile=\"STDLOGDIR/threads\" />\n");
  {
    LogMsgWriter a("W");
    LogMsgWriter b("W");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
      threads.emplace_back([&, t] {
        for (int i = 0; i < 25; ++i) (t % 2 ? a : b).writeError("%s: thread %d line %d\n", "f", t, i);
      });
    for (auto& th : threads) th.join();
  }
  const qxtest::ParsedXML parsed = qxtest::ParseXML(ReadFile(LogDir() + "/threads.xml"));
  ASSERT_TRUE(parsed.wellFormed) << parsed.error;
  EXPECT_EQ(parsed.messages.size(), 102u) << "a hundred messages and two configuration lines";
}

} // namespace
