// The logger's network destinations against a real syslog collector: rsyslogd from the system's
// packages, on loopback ports it chooses itself, in a folder of the test's own.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "Classes.h"
#include "CorCodeSite.h"
#include "PeerServers.h"
#include "RzCsIntf.h"
#include "TempDir.h"

namespace {

const char* const kRsyslogd = "/usr/sbin/rsyslogd";

// rsyslogd writing every message it receives to all.log, one line each: the RFC 5424 fields it
// parsed and the message text. It binds both ports itself on port 0, so no other program can take
// them between their choice and its start: the TCP input writes the port it got to a port file,
// and the UDP input, which has no port file, is found among the sockets the process holds.
class Rsyslog {
  public:
    Rsyslog() {
        const std::string dir = folder_.Path();
        folder_.Write(
            "rs.conf",
            "global(workDirectory=\"" + dir.substr(0, dir.size() - 1) +
                "\")\n"
                "module(load=\"imudp\")\nmodule(load=\"imtcp\")\n"
                "input(type=\"imudp\" address=\"127.0.0.1\" port=\"0\")\n"
                "input(type=\"imtcp\" address=\"127.0.0.1\" port=\"0\" listenPortFileName=\"" +
                dir +
                "tcp.port\")\n"
                "template(name=\"fields\" type=\"string\" string=\"%hostname%|%app-name%|%procid%|"
                "%msgid%|%structured-data%|%msg%\\n\")\n"
                "*.* action(type=\"omfile\" file=\"" +
                dir + "all.log\" template=\"fields\")\n");
        const std::string conf = dir + "rs.conf", pidFile = dir + "pid";
        process_ = std::make_unique<ChildProcess>(
            std::vector<std::string>{kRsyslogd, "-n", "-f", conf, "-i", pidFile});
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (process_->Running() && (udpPort_ == 0 || tcpPort_ == 0) &&
               std::chrono::steady_clock::now() < deadline) {
            // The file exists, empty, a moment before it holds the port.
            tcpPort_ = std::atoi(TempDir::Read(folder_.File("tcp.port")).c_str());
            udpPort_ = BoundUdpPort(process_->Pid());
            if (udpPort_ == 0 || tcpPort_ == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // The port file is written between bind and listen.
        ready_ = udpPort_ > 0 && tcpPort_ > 0 && WaitForPort(tcpPort_);
    }

    bool Ready() const { return ready_; }
    int UdpPort() const { return udpPort_; }
    int TcpPort() const { return tcpPort_; }
    const TempDir& Folder() const { return folder_; }

    // all.log once it holds every text, or what it holds after ten seconds.
    std::string WaitFor(const std::vector<std::string>& texts) const {
        std::string log;
        for (int i = 0; i < 100; ++i) {
            log = TempDir::Read(folder_.File("all.log"));
            // All texts must be found in the same reading of the file. If they never are, the last
            // reading is returned, and the caller's checks fail with that log printed.
            bool all = true;
            for (const std::string& text : texts) all = all && log.find(text) != std::string::npos;
            if (all) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return log;
    }

  private:
    TempDir folder_;
    int udpPort_ = 0, tcpPort_ = 0;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

TEST(RsyslogCollector, ReceivesEntriesOverTcpAndUdp) {
    ASSERT_TRUE(std::filesystem::exists(kRsyslogd)) << "rsyslog is not installed";
    Rsyslog collector;
    ASSERT_TRUE(collector.Ready()) << "rsyslogd did not start";

    // The process id marks the texts of this run, and the protocol in them tells the two passes
    // apart, as both write to the same all.log. The differing case of "TCP" and "udp" shows that
    // either spelling is accepted.
    struct Case {
        std::string protocol;
        std::string marker;
    } cases[] = {{"TCP", "over tcp " + std::to_string(::getpid())},
                 {"udp", "over udp " + std::to_string(::getpid())}};
    for (const Case& c : cases) {
        // The ini file lies beside the program path given to Configure, which is how the logger
        // comes to use these settings.
        TempDir program;
        program.Write("CSDispatcher.ini",
                      "[Options]\nProtocol=" + c.protocol +
                          "\nServer=127.0.0.1\nPort=" + std::to_string(collector.TcpPort()) +
                          "\nUDPPort=" + std::to_string(collector.UdpPort()) +
                          "\nLogDir=" + program.Path() + "logs\n");
        TCorCodeSiteLogger logger;
        logger.Configure(program.File("qlUpdate"));
        logger.SetCategory("TdmUpdate");
        logger.SendValue(c.marker, "value");
        logger.SendError(c.marker + " failed");
        TStringList lines;
        lines.Add("first");
        lines.Add("second");
        // rsyslogd writes a control character as # and three octal digits, so the line feeds
        // between the list's lines appear as #012 in all.log.
        logger.SendStringList(c.marker + " list", lines);

        const std::string log =
            collector.WaitFor({c.marker + " = 'value'", c.marker + " failed", c.marker + " list"});
        // Follows the template: the host name stands before the first bar, then come program name,
        // process id and message id.
        const std::string origin = "|qlUpdate|" + std::to_string(::getpid()) + "|";
        EXPECT_NE(log.find(origin + "Value|[csl@32473 category=\"TdmUpdate\" file=\"File[Path=" +
                           program.Path() + "logs/"),
                  std::string::npos)
            << log;
        // RFC 5424 demands a backslash before a closing bracket inside a parameter value. So the
        // text ends the file value with an escaped bracket, then come the quote, the bracket
        // closing the element and the template's bar.
        EXPECT_NE(
            log.find(";LogByDate=true;LogByDateFormat=YYMMDD\\]\"]|" + c.marker + " = 'value'\n"),
            std::string::npos)
            << log;
        EXPECT_NE(log.find(origin + "Error|"), std::string::npos) << log;
        // The list's lines travel inside the one message.
        EXPECT_NE(log.find(c.marker + " list#012first#012second"), std::string::npos) << log;
        EXPECT_FALSE(std::filesystem::exists(logger.GetLogFileName())) << "no local file";
    }
}

TEST(RsyslogCollector, AnAbsentCollectorCostsNothingAndRaisesNothing) {
    TempDir program;
    program.Write("CSDispatcher.ini", "[Options]\nProtocol=TCP\nServer=127.0.0.1\nPort=" +
                                          std::to_string(RefusingPort()) +
                                          "\nLogDir=" + program.Path() + "logs\n");
    TCorCodeSiteLogger logger;
    logger.Configure(program.File("qlUpdate"));
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000; ++i) logger.Send("nobody listens");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
}

}  // namespace
