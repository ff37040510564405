// TCorFTP against real peers on loopback: pyftpdlib (anonymous, a named user, one server without
// SIZE, one with explicit TLS), scripted proxies that check each logon sequence word for word and
// relay to the server, and a server that misbehaves in the ways a real one does not.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "PartFile.h"
#include "PeerServers.h"
#include "Recorders.h"
#include "TempDir.h"
#include "TestData.h"
#include "UIHooks.h"
#include "uFTP.h"
#include "uFileLib.h"

using uFTP::TCorFTP;
using namespace uTransferProtocol;

namespace {

const std::string kPython = "/usr/bin/python3";
const std::string kScripts = TestDataFile("ftp/");

// Counts occurrences by resuming the search one character past the start of each match, so
// overlapping matches count too: "aa" in "aaa" gives 2. The markers searched for in the logs, such
// as "<- USER ", cannot overlap themselves, so there the count equals the number of commands. The
// part must not be empty, since an empty one matches at each position.
int CountOf(const std::string& text, const std::string& part) {
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// A peer process on a free loopback port, with a folder of its own; ready once the port accepts
// connections.
class LoopbackPeer {
  public:
    // One object stands for one process and its folder, so a peer is neither copied nor assigned.
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    // False until Start has run, and still false when the port, the launch or the wait for the
    // port failed. Tests assert it before they aim a client at the peer.
    bool Ready() const { return ready_; }
    int Port() const { return port_; }
    // Everything the process printed; pyftpdlib prints every command it received ("<- RETR a.zip")
    // and every reply it sent.
    std::string Log() const { return TempDir::Read(folder_.File("output.log")); }

  protected:
    // Records the port and launches nothing: the derived class calls Start from its own
    // constructor body, once it holds what the command line has to name.
    explicit LoopbackPeer(int port) : port_(port) {}
    const TempDir& Folder() const { return folder_; }
    // The peer, given the descriptors in inherited, serving on port.
    void Start(const std::vector<std::string>& argv, const std::vector<int>& inherited = {}) {
        process_ = std::make_unique<ChildProcess>(argv, folder_.File("output.log"), inherited);
        // The checks run in this order so that a port of 0 or a process that did not start gives
        // false at once, without waiting for a port nobody will serve.
        ready_ = port_ > 0 && process_->Started() && WaitForPort(port_);
    }

  private:
    // Declared before process_ and therefore destroyed after it, so the folder with output.log
    // outlives the process object that writes there.
    TempDir folder_;
    int port_;
    std::unique_ptr<ChildProcess> process_;
    bool ready_ = false;
};

// A script of tests/data/ftp (the fault server, the scripted proxy, pyftpdlib) with its options,
// serving on a socket this object made listen (connections wait in its queue until it serves).
class ScriptedPeer : public LoopbackPeer {
  public:
    // Makes the socket first and hands it to the private constructor, because the base class wants
    // the port number before any member of this class exists.
    ScriptedPeer(const std::string& script, const std::vector<std::string>& options)
        : ScriptedPeer(std::make_unique<ListeningSocket>(), script, options) {}

  private:
    // Bases are initialised before members, so the port is read from the socket before the pointer
    // is moved into listening_. From the body on, the parameter is empty and listening_ has to be
    // used.
    ScriptedPeer(std::unique_ptr<ListeningSocket> listening, const std::string& script,
                 const std::vector<std::string>& options)
        : LoopbackPeer(listening->Port()), listening_(std::move(listening)) {
        // -B: the scripts' shared module leaves no bytecode cache in the source tree.
        std::vector<std::string> argv{kPython, "-B", kScripts + script, "--listen-fd",
                                      std::to_string(listening_->Descriptor())};
        // The caller's options follow the descriptor, so a script sees "--listen-fd N" first and
        // whatever belongs to its mode afterwards.
        argv.insert(argv.end(), options.begin(), options.end());
        // The descriptor is passed twice on purpose: its number stands in argv, and the inherited
        // list makes that number valid in the child.
        Start(argv, {listening_->Descriptor()});
    }

    // Keeps this process's own hold on the listening socket for as long as the peer object lives.
    std::unique_ptr<ListeningSocket> listening_;
};

// Returns first followed by then, both in their order. The first list is taken by value, so a
// caller's vector stays as it was.
std::vector<std::string> Joined(std::vector<std::string> first,
                                const std::vector<std::string>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

// pyftpdlib serving a folder: anonymous as "anonymous" and "ftp", and the user bob:secret.
class PyFtpServer : public ScriptedPeer {
  public:
    // The folder and the user come before the extra options, which tests use to change the
    // server's behaviour, such as {"--no-size"} or {"--tls", file}.
    explicit PyFtpServer(const std::string& root, const std::vector<std::string>& options = {})
        : ScriptedPeer("ftp_server.py", Joined({"--root", root, "--user", "bob:secret"}, options)) {
    }
};

// The common ground of the tests: site is the folder a server offers, local the folder downloads
// go to, and logger and presenter collect what the client logs and shows. APPDATA points into a
// temporary folder meanwhile, so the tests do not depend on the user's own.
class FtpTest : public ::testing::Test {
  protected:
    FtpTest() {
        site.Write("small.bin", "hello, ftp");
        // The same size and seed give the same bytes again, so tests compare with a second
        // RandomBytes(300000, 42). At 64 KiB a read at most, 300000 bytes take at least five
        // reads, which gives progress something to report.
        site.Write("large.bin", RandomBytes(300000, 42));
    }

    // A quiet object aimed at the server.
    std::unique_ptr<TCorFTP> Client(int port, bool passive = true) {
        // User, password, KeepConnected, bResumable and Bounds stay at the object's defaults, and
        // each test sets the ones it is about. Without KeepConnected the object disconnects at the
        // end of a download.
        auto ftp = std::make_unique<TCorFTP>();
        ftp->Host = "127.0.0.1";
        ftp->Port = port;
        ftp->SetPassive(passive);
        ftp->bQuiet = true;
        return ftp;
    }

    std::string Local(const std::string& name) const { return TempDir::Read(local.File(name)); }
    bool LocalExists(const std::string& name) const { return FileExists(local.File(name)); }

    // The order of these members matters: env reads appData.Path() while it is initialised, and on
    // the way out the variable's object goes before the folder it names.
    TempDir appData;
    ScopedEnv env{"APPDATA", appData.Path()};
    RecordingLogger logger;
    RecordingPresenter presenter;
    TempDir site;
    TempDir local;
};

// --- Retrieval from a real server ---

struct Logon {
    const char* name;
    const char* user;
    const char* password;  // nullptr: the object's default
    // Chooses who opens the data connection: true makes the client send PASV, false makes it send
    // PORT.
    bool passive;
};

// Test listings and names show the case's name instead of its bytes.
void PrintTo(const Logon& logon, std::ostream* out) {
    *out << logon.name;
}

class FtpLogonTest : public FtpTest, public ::testing::WithParamInterface<Logon> {};

// Fetches two files in one session and then reads the server's own log, so it checks the commands
// that were really sent as well as the bytes that arrived.
TEST_P(FtpLogonTest, RetrievesBinaryFilesWholeAndReportsTheirSize) {
    PyFtpServer server(site.Path());
    ASSERT_TRUE(server.Ready());
    auto ftp = Client(server.Port(), GetParam().passive);
    ftp->UserName = GetParam().user;
    if (GetParam().password) ftp->Password = GetParam().password;
    // Needed for the counts below: without it the second download would log on again and "<- USER
    // " would appear twice.
    ftp->KeepConnected = true;

    ASSERT_TRUE(ftp->DownLoad("large.bin", local.Path())) << ftp->sLastErrorMsg;
    EXPECT_EQ(Local("large.bin"), RandomBytes(300000, 42));
    EXPECT_EQ(ftp->nWorkBytes, 300000);
    EXPECT_EQ(ftp->nWorkBytesTotal, 300000);
    // Covers two things at once: a remote path with a leading slash, and a third argument that
    // gives the local file another name.
    ASSERT_TRUE(ftp->DownLoad("/small.bin", local.Path(), "renamed.txt"));
    EXPECT_EQ(Local("renamed.txt"), "hello, ftp");
    EXPECT_EQ(ftp->GetStatus(), ftsConnected);

    const std::string log = server.Log();
    EXPECT_EQ(CountOf(log, "<- USER "), 1) << "one connection for both files";
    EXPECT_EQ(CountOf(log, "<- TYPE I"), 1);
    // Each retrieval needs a data connection of its own, hence two PASV or PORT commands against a
    // single USER and a single TYPE I.
    EXPECT_EQ(CountOf(log, GetParam().passive ? "<- PASV" : "<- PORT "), 2);
    ftp->Close();
    EXPECT_EQ(ftp->GetStatus(), ftsDisconnected);
    // Reads the log afresh, as the copy taken above dates from before Close and cannot hold the
    // QUIT.
    EXPECT_EQ(CountOf(server.Log(), "<- QUIT"), 1);
}

// Crosses anonymous and named logons with both data modes. The nullptr password leaves the
// object's default in place for one case. The names become part of the test names through PrintTo,
// so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(Logons, FtpLogonTest,
                         ::testing::Values(Logon{"AnonymousPassive", "ftp", nullptr, true},
                                           Logon{"AnonymousActive", "anonymous", "me@x", false},
                                           Logon{"UserPassive", "bob", "secret", true},
                                           Logon{"UserActive", "bob", "secret", false}),
                         ::testing::PrintToStringParamName());

TEST_F(FtpTest, StatusRunsFromConnectingToDisconnectedWithProgressInBetween) {
    PyFtpServer server(site.Path());
    ASSERT_TRUE(server.Ready());
    auto ftp = Client(server.Port());
    std::vector<TFileTransferStatus> statuses;
    std::vector<std::string> progressTexts;
    std::vector<std::string> entriesWhileRunning;
    ftp->OnChange = [&](TObject*) {
        // OnChange also fires for progress within one status, so repeats are dropped and only the
        // transitions remain, in their order.
        if (statuses.empty() || statuses.back() != ftp->Status) statuses.push_back(ftp->Status);
        if (ftp->Status == ftsDownloading) progressTexts.push_back(ftp->GetStatusText());
        // Takes one snapshot of the folder, at the first notification that reports bytes, when the
        // transfer has begun but the file has not yet got its final name.
        if (ftp->nWorkBytes > 0 && entriesWhileRunning.empty())
            for (const auto& entry : std::filesystem::directory_iterator(local.Path()))
                entriesWhileRunning.push_back(entry.path().filename().string());
    };

    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(ftp->DownLoad("large.bin", local.Path()));
    const auto elapsedMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                               std::chrono::steady_clock::now() - start)
                               .count();
    // Until it is whole the file is a hidden part file, never a torn one under its name.
    ASSERT_EQ(entriesWhileRunning.size(), 1u);
    EXPECT_TRUE(MatchesMask(entriesWhileRunning[0], kPartFileMask)) << entriesWhileRunning[0];
    // ftsConnected appears twice: once after the logon and again after the transfer, before the
    // object disconnects by itself.
    EXPECT_EQ(statuses,
              (std::vector<TFileTransferStatus>{ftsConnecting, ftsConnected, ftsDownloading,
                                                ftsConnected, ftsDisconnecting, ftsDisconnected}));
    EXPECT_EQ(progressTexts.front(), "Downloading (0 of 300000 bytes)");
    // The start, the first and the last bytes, and at most ten a second between them, whatever
    // the number of reads (at most 64 KiB each).
    EXPECT_GE(progressTexts.size(), 3u);
    // If the download took 250 ms, 250 / 100 gives 2 and at most 5 texts are allowed. The time
    // measured includes connecting and disconnecting, which only makes the limit looser.
    EXPECT_LE(progressTexts.size(), 3u + size_t(elapsedMs / 100)) << elapsedMs << " ms";
    EXPECT_EQ(progressTexts.back(), "Downloading (300000 of 300000 bytes)");
    EXPECT_TRUE(progressTexts.back().ends_with(" of 300000 bytes)"));
    EXPECT_EQ(ftp->GetStatusText(), "Disconnected");
}

TEST_F(FtpTest, ServerWithoutSizeStillDeliversWithoutTheOfPart) {
    PyFtpServer server(site.Path(), {"--no-size"});
    ASSERT_TRUE(server.Ready());
    auto ftp = Client(server.Port());
    std::string lastText;
    ftp->OnChange = [&](TObject*) {
        // Skips the notification at zero bytes, so lastText stays empty unless a text with real
        // progress was seen.
        if (ftp->Status == ftsDownloading && ftp->nWorkBytes > 0) lastText = ftp->GetStatusText();
    };

    ASSERT_TRUE(ftp->DownLoad("large.bin", local.Path())) << ftp->sLastErrorMsg;
    // An unknown size is -1 and not 0, which keeps it apart from a file that is known to be empty.
    EXPECT_EQ(ftp->nWorkBytesTotal, -1);
    EXPECT_TRUE(lastText.starts_with("Downloading (")) << lastText;
    EXPECT_TRUE(lastText.ends_with(" bytes)"));
    EXPECT_EQ(lastText.find(" of "), std::string::npos);
    EXPECT_EQ(Local("large.bin").size(), 300000u);
}

// Plants the leftovers of an earlier attempt, a partial file and its validator, and checks from
// the server's log whether the client resumed or began anew. In each case the result must be the
// whole file, with no leftovers beside it.
TEST_F(FtpTest, AResumableDownloadAsksOnlyForTheRestOfAFileOfTheKeptSize) {
    PyFtpServer server(site.Path());
    ASSERT_TRUE(server.Ready());
    const std::string whole = TempDir::Read(site.File("large.bin"));
    struct Case {
        const char* what;
        std::string kept;
        std::string validator;
        const char* rest;  // the restart command; nullptr when the whole file is to come
    };
    // In the first case 120000 of 300000 bytes are kept and the validator matches, so the client
    // restarts at 120000 and 180000 bytes remain. In the second the validator says 299999 while
    // the server says 300000, so the kept bytes belong to another file and must not be built on.
    // In the third nothing is left to ask for, so no restart is sent either.
    const Case cases[] = {
        {"half of the file", whole.substr(0, 120000), "size 300000", "<- REST 120000"},
        {"bytes of a file of another size", whole.substr(0, 120000), "size 299999", nullptr},
        {"every byte, never renamed", whole, "size 300000", nullptr},
    };
    for (const Case& c : cases) {
        // These two names are the ones the client looks for beside "large.bin"; under any other
        // name the kept bytes would go unnoticed.
        local.Write(".large.bin.partial", c.kept);
        local.Write(".large.bin.partial.validator", c.validator + "\n");
        // One server runs through all the cases and its log keeps growing, so the REST of the
        // first case is still in it later. Comparing with the count before the download shows
        // whether this case added one.
        const int restartsBefore = CountOf(server.Log(), "<- REST");
        auto ftp = Client(server.Port());
        ftp->bResumable = true;
        ASSERT_TRUE(ftp->DownLoad("large.bin", local.Path())) << c.what << ftp->sLastErrorMsg;
        // Compared inside EXPECT_TRUE so that a mismatch prints the case's name and not 300000
        // bytes of binary data.
        EXPECT_TRUE(Local("large.bin") == whole) << c.what;
        EXPECT_EQ(FolderEntries(local.Path()), std::vector<std::string>{"large.bin"}) << c.what;
        if (c.rest) {
            EXPECT_NE(server.Log().find(c.rest), std::string::npos) << c.what;
        } else {
            EXPECT_EQ(CountOf(server.Log(), "<- REST"), restartsBefore) << c.what;
        }
        // Clears the finished file away so that the next case starts with nothing but its own
        // planted leftovers.
        std::filesystem::remove(local.File("large.bin"));
    }
}

// In this mode the server announces 6 bytes and sends the 5 of "hello". The download fails and no
// file gets the final name, but with bResumable set the bytes stay in the partial file for a later
// attempt.
TEST_F(FtpTest, AResumableDownloadThatBreaksKeepsItsBytesForTheNextAttempt) {
    ScriptedPeer server("ftp_faults.py", {"--mode", "short-file"});
    ASSERT_TRUE(server.Ready());
    auto ftp = Client(server.Port());
    ftp->bResumable = true;
    EXPECT_FALSE(ftp->DownLoad("file.bin", local.Path()));
    EXPECT_FALSE(LocalExists("file.bin"));
    EXPECT_EQ(Local(".file.bin.partial"), "hello");
}

TEST_F(FtpTest, ControlConnectionProbesAfterTenIdleMinutesThenEverySecond) {
    PyFtpServer server(site.Path());
    ASSERT_TRUE(server.Ready());
    auto ftp = Client(server.Port());
    // Connects without downloading anything, so the settings are read from a live control
    // connection.
    ftp->SetActive(true);
    ASSERT_TRUE(ftp->Active());
    // Client() here is the TCorFTP object's own member, not the helper of the fixture with the
    // same name.
    const platform::KeepAliveSettings keepAlive = ftp->Client().ControlKeepAlive();
    EXPECT_TRUE(keepAlive.enabled);
    // 600000 ms is 600 seconds, the ten minutes of the test's name.
    EXPECT_EQ(keepAlive.idleMs, 600000);
    EXPECT_EQ(keepAlive.intervalMs, 1000);
    ftp->SetActive(false);
    EXPECT_FALSE(ftp->Active());
}

// --- Failures reported by a False result ---

TEST_F(FtpTest, ServerRefusalsGiveFalseWithTheReplyAndLeaveNoFile) {
    PyFtpServer server(site.Path());
    ASSERT_TRUE(server.Ready());
    struct Case {
        const char* user;
        const char* password;
        const char* remote;
        const char* error;
    } cases[] = {
        {"ftp", "x", "missing.bin", "550 "},
        {"bob", "wrong", "small.bin", "530 Authentication failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.remote);
        auto ftp = Client(server.Port());
        ftp->UserName = c.user;
        ftp->Password = c.password;
        EXPECT_FALSE(ftp->DownLoad(c.remote, local.Path()));
        // Only the beginning is compared, because for the missing file the table holds just the
        // reply code and the text after it is the server's.
        const std::string prefix = "Failed to download file 127.0.0.1 " + std::string(c.remote) +
                                   " to " + local.File(c.remote) + "\r\rError: " + c.error;
        EXPECT_EQ(ftp->sLastErrorMsg.substr(0, prefix.size()), prefix);
        // Ties the two fields together: the message is the fixed introduction followed by exactly
        // what LastIndyError holds.
        EXPECT_EQ("Failed to download file 127.0.0.1 " + std::string(c.remote) + " to " +
                      local.File(c.remote) + "\r\rError: " + ftp->LastIndyError,
                  ftp->sLastErrorMsg);
        EXPECT_FALSE(LocalExists(c.remote));
        EXPECT_EQ(ftp->GetStatus(), ftsDisconnected);
    }
    EXPECT_TRUE(presenter.shown.empty()) << "quiet objects show nothing";
}

// The counterpart of the quiet objects above: the same kind of failure reaches the presenter once
// bQuiet is off. 10061 is the Windows socket code for a refused connection, which is what a port
// without a listener gives.
TEST_F(FtpTest, AFailureIsShownUnlessQuiet) {
    auto ftp = Client(RefusingPort());
    ftp->bQuiet = false;
    EXPECT_FALSE(ftp->DownLoad("a.zip", local.Path()));
    ASSERT_EQ(presenter.shown.size(), 1u);
    EXPECT_NE(presenter.shown[0].find("Failed to download file 127.0.0.1 a.zip"),
              std::string::npos);
    EXPECT_NE(std::find(logger.entries.begin(), logger.entries.end(), "error: indy error 10061"),
              logger.entries.end());
}

TEST_F(FtpTest, UnknownHostIsLoggedThenReportedByTheFirstCommand) {
    auto ftp = Client(21);
    // The top-level domain "invalid" is reserved and has no hosts, so the lookup fails on any
    // network. 11001 is the Windows code for a host that was not found.
    ftp->Host = "no-such-host.invalid";
    ftp->Open();  // swallowed
    EXPECT_FALSE(ftp->Active());
    EXPECT_EQ(ftp->GetStatus(), ftsDisconnected);

    // Open has already logged its own failure, so the list is emptied to make sure the entries
    // found below come from DownLoad.
    logger.entries.clear();
    EXPECT_FALSE(ftp->DownLoad("a.zip", local.Path()));
    const std::vector<std::string> expected{"error: indy error 11001",
                                            "msg: indy error is host based"};
    // Looks for the two entries next to each other and in this order, while leaving room for other
    // entries before and after them.
    EXPECT_TRUE(std::search(logger.entries.begin(), logger.entries.end(), expected.begin(),
                            expected.end()) != logger.entries.end());
    // The lookup failure itself goes to the log; the message carries what the first command met,
    // namely that there is no connection.
    EXPECT_EQ(ftp->sLastErrorMsg, "Failed to download file no-such-host.invalid a.zip to " +
                                      local.File("a.zip") + "\r\rError: Not Connected");
}

// --- Abort ---

TEST_F(FtpTest, AbortSendsAborDropsThePartialFileAndKeepsTheConnectionUsable) {
    // 20 << 20 is 20971520 bytes, enough that the transfer is still under way when the first
    // notification with bytes calls Abort.
    site.Write("big.bin", std::string(20 << 20, 'z'));
    PyFtpServer server(site.Path());
    ASSERT_TRUE(server.Ready());
    auto ftp = Client(server.Port());
    ftp->KeepConnected = true;
    // A marker: if the abort wrote or cleared the message, this text would be gone afterwards.
    ftp->sLastErrorMsg = "earlier";
    ftp->OnChange = [&](TObject*) {
        // Abort notifies again; asking twice would recurse. The first bytes are always told.
        if (ftp->nWorkBytes > 0 && !ftp->Aborted()) ftp->Abort();
    };

    EXPECT_FALSE(ftp->DownLoad("big.bin", local.Path()));
    EXPECT_FALSE(LocalExists("big.bin"));
    EXPECT_EQ(ftp->sLastErrorMsg, "earlier") << "an abort composes no message";
    // The flag is down again once DownLoad returns, so an abort applies to one download and does
    // not stop the next one.
    EXPECT_FALSE(ftp->Aborted());
    EXPECT_EQ(CountOf(server.Log(), "<- ABOR"), 1);
    EXPECT_NE(server.Log().find("-> 426 "), std::string::npos);

    // Must go before the next download: Aborted() is false again, so the handler would abort that
    // one as well.
    ftp->OnChange = nullptr;
    ASSERT_TRUE(ftp->DownLoad("small.bin", local.Path())) << ftp->sLastErrorMsg;
    EXPECT_EQ(Local("small.bin"), "hello, ftp");
    // A single USER after two downloads shows that the replies to ABOR were read to the end; a
    // leftover one would have been taken for the answer to a later command.
    EXPECT_EQ(CountOf(server.Log(), "<- USER "), 1) << "the aborted connection was reused";
}

// A Cancel while the server takes a second over its PASV reply: the window's messages run all
// the while, the retrieval stops once the reply is in without asking for the file, and the
// connection, kept, is in step for the next download.
TEST_F(FtpTest, ACancelWhileAReplyIsDueStopsTheRetrievalOnceTheReplyIsIn) {
    ScriptedPeer server("ftp_faults.py", {"--mode", "slow-pasv"});
    ASSERT_TRUE(server.Ready());
    auto ftp = Client(server.Port());
    ftp->KeepConnected = true;
    int pumpsWhileDownloading = 0;
    bool cancel = true;
    SetProcessMessagesHook([&] {
        // Counts pumps during the download only and cancels at the 20th, about 200 ms in at 10 ms
        // each, well within the second the server waits. The equality makes it fire once although
        // the counting goes on.
        if (ftp->Status == ftsDownloading && ++pumpsWhileDownloading == 20 && cancel) ftp->Abort();
    });
    // A shared_ptr runs its deleter even for a null pointer, so the hook is removed on each way
    // out, including a failed ASSERT. It is declared after the variables the hook captures and so
    // goes before them.
    const std::shared_ptr<void> unhook(nullptr, [](void*) { SetProcessMessagesHook(nullptr); });

    EXPECT_FALSE(ftp->DownLoad("file.bin", local.Path()));
    // The cancel came at pump 20, so reaching 50 shows that messages kept running while the client
    // went on waiting for the reply.
    EXPECT_GE(pumpsWhileDownloading, 50) << "a second of silence, a pump every 10 ms";
    EXPECT_FALSE(ftp->Aborted());
    EXPECT_EQ(ftp->sLastErrorMsg, "") << "an abort composes no message";
    EXPECT_FALSE(LocalExists("file.bin"));

    cancel = false;
    // Succeeds only if the late PASV reply was consumed by the cancelled download and is not
    // mistaken for the answer to a new command.
    ASSERT_TRUE(ftp->DownLoad("file.bin", local.Path())) << ftp->sLastErrorMsg;
    EXPECT_EQ(Local("file.bin"), std::string(100000, 'x'));
}

// --- Explicit TLS ---

class FtpTlsTest : public FtpTest {
  protected:
    FtpTlsTest() {
        ChildProcess openssl(
            {"/usr/bin/openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout",
             certs.File("server.pem"), "-out", certs.File("cert.pem"), "-days", "1", "-subj",
             "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
            certs.File("openssl.log"));
        // The files are complete only when openssl has ended, and they are read right after this.
        openssl.Wait();
        // pyftpdlib reads key and certificate from one file.
        certs.Write("server.pem", TempDir::Read(certs.File("server.pem")) +
                                      TempDir::Read(certs.File("cert.pem")));
    }
    TempDir certs;
};

TEST_F(FtpTlsTest, SecuresControlAndDataWithATrustedCertificate) {
    PyFtpServer server(site.Path(), {"--tls", certs.File("server.pem")});
    ASSERT_TRUE(server.Ready());
    // SSL_CERT_FILE names the file from which OpenSSL takes its trusted certificates. A
    // self-signed certificate is its own issuer, so listing it there is enough for the check to
    // succeed.
    ScopedEnv trust{"SSL_CERT_FILE", certs.File("cert.pem")};
    for (bool passive : {true, false}) {
        auto ftp = Client(server.Port(), passive);
        ftp->SetUseSSL(true);
        ASSERT_TRUE(ftp->DownLoad("large.bin", local.Path())) << ftp->sLastErrorMsg;
        EXPECT_EQ(Local("large.bin"), RandomBytes(300000, 42));
    }
    const std::string log = server.Log();
    // Each pass of the loop has its own session, so each command is expected twice. AUTH TLS
    // secures the control connection, while PBSZ 0 and PROT P extend the protection to the data
    // connections.
    EXPECT_EQ(CountOf(log, "<- AUTH TLS"), 2);
    EXPECT_EQ(CountOf(log, "<- PBSZ 0"), 2);
    EXPECT_EQ(CountOf(log, "<- PROT P"), 2);
}

TEST_F(FtpTlsTest, RefusesACertificateItDoesNotTrust) {
    PyFtpServer server(site.Path(), {"--tls", certs.File("server.pem")});
    ASSERT_TRUE(server.Ready());
    // The log of the openssl run is a file that exists but holds no certificate, so nothing is
    // trusted and the handshake has to fail.
    ScopedEnv trust{"SSL_CERT_FILE", certs.File("openssl.log")};
    auto ftp = Client(server.Port());
    ftp->SetUseSSL(true);
    EXPECT_FALSE(ftp->DownLoad("small.bin", local.Path()));
    EXPECT_NE(ftp->LastIndyError.find("TLS handshake failed"), std::string::npos);
    // The handshake comes before the logon, so after its failure not even the user name may appear
    // in the log.
    EXPECT_EQ(server.Log().find("<- USER"), std::string::npos) << "no password in clear text";
}

// --- Proxy and firewall logons ---

struct ProxyLogon {
    const char* name;
    TFtpProxyType type;
    // The script of the proxy; SITE stands for 127.0.0.1:<server port>.
    const char* script;
    // What the client must send, logon first, then the retrieval.
    std::vector<std::string> transcript;
};

void PrintTo(const ProxyLogon& logon, std::ostream* out) {
    *out << logon.name;
}

std::string WithSite(std::string text, int serverPort) {
    const std::string site = "127.0.0.1:" + std::to_string(serverPort);
    for (std::size_t at; (at = text.find("SITE_ADDRESS")) != std::string::npos;)
        text.replace(at, 12, site);
    return text;
}

class FtpProxyTest : public FtpTest, public ::testing::WithParamInterface<ProxyLogon> {};

// Puts a scripted proxy between client and server and compares its transcript, as a whole, with
// the expected lines. An extra, missing or reordered command therefore fails the test even if the
// file arrives intact.
TEST_P(FtpProxyTest, LogsOnInTheProxysWordsAndRetrievesThroughIt) {
    PyFtpServer server(site.Path());
    ASSERT_TRUE(server.Ready());
    TempDir work;
    ScriptedPeer proxy("ftp_proxy.py", {"--server-port", std::to_string(server.Port()), "--script",
                                        WithSite(GetParam().script, server.Port()), "--transcript",
                                        work.File("transcript")});
    ASSERT_TRUE(proxy.Ready());
    // Host and port still name the server itself; where to connect first is told by the proxy
    // settings alone. puser and ppass are the proxy's credentials, bob and secret the server's.
    auto ftp = Client(server.Port());
    ftp->UserName = "bob";
    ftp->Password = "secret";
    ftp->ProxySettings() = {GetParam().type, "127.0.0.1", proxy.Port(), "puser", "ppass"};

    ASSERT_TRUE(ftp->DownLoad("small.bin", local.Path())) << ftp->sLastErrorMsg;
    EXPECT_EQ(Local("small.bin"), "hello, ftp");
    std::string expected;
    for (const std::string& line : GetParam().transcript) expected += line + "\n";
    // Once logged on, the session looks the same for all the proxy types, so this tail is shared
    // and the table lists just the logon.
    expected += "TYPE I\nSIZE small.bin\nPASV\nRETR small.bin\nQUIT\n";
    expected = WithSite(expected, server.Port());
    // The proxy writes QUIT down after the client has already gone on: give it a moment.
    std::string transcript;
    // Tries up to 50 times, 100 ms apart, about 5 seconds in all, and stops at the first match.
    // The last text read stays in transcript, so a failure shows how it differs.
    for (int i = 0; i < 50 && (transcript = TempDir::Read(work.File("transcript"))) != expected;
         ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(transcript, expected);
}

// The types differ in how many logons the client makes. Site, Open and Transparent log on to the
// proxy first and then to the server, so both USER lines are the client's. UserSite and UserPass
// pack everything into one logon, such as "USER bob@puser@SITE_ADDRESS" with "PASS secret@ppass";
// there the proxy itself sends "USER bob" upstream, which is why that line is absent from the
// transcript.
INSTANTIATE_TEST_SUITE_P(
    Types, FtpProxyTest,
    ::testing::Values(
        ProxyLogon{"UserSite",
                   TFtpProxyType::UserSite,
                   R"([{"expect": "USER bob@SITE_ADDRESS", "reply": null}, {"connect": true},
                       {"upstream": "USER bob", "relay": true}])",
                   {"USER bob@SITE_ADDRESS", "PASS secret"}},
        ProxyLogon{"Site",
                   TFtpProxyType::Site,
                   R"([{"expect": "USER puser", "reply": "331 proxy password"},
                       {"expect": "PASS ppass", "reply": "230 proxy says hello"},
                       {"expect": "SITE SITE_ADDRESS", "reply": "200 connected"},
                       {"connect": true}])",
                   {"USER puser", "PASS ppass", "SITE SITE_ADDRESS", "USER bob", "PASS secret"}},
        ProxyLogon{"Open",
                   TFtpProxyType::Open,
                   R"([{"expect": "USER puser", "reply": "331 proxy password"},
                       {"expect": "PASS ppass", "reply": "230 proxy says hello"},
                       {"expect": "OPEN SITE_ADDRESS", "reply": "220 connected"},
                       {"connect": true}])",
                   {"USER puser", "PASS ppass", "OPEN SITE_ADDRESS", "USER bob", "PASS secret"}},
        ProxyLogon{"UserPass",
                   TFtpProxyType::UserPass,
                   R"([{"expect": "USER bob@puser@SITE_ADDRESS", "reply": "331 passwords"},
                       {"expect": "PASS secret@ppass", "reply": null}, {"connect": true},
                       {"upstream": "USER bob", "relay": false},
                       {"upstream": "PASS secret", "relay": true}])",
                   {"USER bob@puser@SITE_ADDRESS", "PASS secret@ppass"}},
        ProxyLogon{"Transparent",
                   TFtpProxyType::Transparent,
                   R"([{"expect": "USER puser", "reply": "331 proxy password"},
                       {"expect": "PASS ppass", "reply": "230 through"}, {"connect": true}])",
                   {"USER puser", "PASS ppass", "USER bob", "PASS secret"}}),
    ::testing::PrintToStringParamName());

// proftpd with mod_proxy as a forward proxy that takes "USER user@host:port". It runs in inetd
// mode, a session for each connection to a socket this object made listen (inetd.py), so it
// never binds a port of its own. Debian's mod_proxy.so misses its link to libssl, so the library
// is preloaded.
class ProftpdProxy {
  public:
    // The "--" separates the options of inetd.py from the command line it is to run for each
    // connection.
    ProftpdProxy() : configured_(Configure()), inetd_("inetd.py", Joined({"--"}, Proftpd())) {}

    // True once proftpd's own check passed the configuration and connections are taken.
    bool Ready() const { return configured_ && inetd_.Ready(); }
    int Port() const { return inetd_.Port(); }

  private:
    // Used for both the configuration check and the sessions, so what was checked is what runs.
    // Going through env limits the preloaded library to proftpd.
    std::vector<std::string> Proftpd() const {
        return {"/usr/bin/env", "LD_PRELOAD=/usr/lib/x86_64-linux-gnu/libssl.so.3",
                "/usr/sbin/proftpd", "-c", folder_.File("proftpd.conf")};
    }

    // Writes the configuration; true when proftpd finds nothing wrong in it.
    bool Configure() const {
        const std::string dir = folder_.Path();
        // Here and below names are appended straight to dir, which relies on Path() ending in a
        // separator.
        std::filesystem::create_directory(dir + "tables");
        // The sessions run as nobody; proftpd refuses logs in a folder everyone may write.
        using std::filesystem::perms;
        // The owner keeps all rights and everyone else may read and enter but not write, 0755 in
        // octal. That lets the sessions reach the folder and satisfies proftpd's rule for logs.
        std::filesystem::permissions(dir, perms::owner_all | perms::group_read | perms::group_exec |
                                              perms::others_read | perms::others_exec);
        // The sessions write their proxy tables here as nobody, so this one folder must be open to
        // all; no log goes into it.
        std::filesystem::permissions(dir + "tables", perms::all);
        folder_.Write("proftpd.conf",
                      "ServerType inetd\nServerName \"test proxy\"\nDefaultServer on\n"
                      "DefaultAddress 127.0.0.1\nUseIPv6 off\n"
                      "User nobody\nGroup nogroup\nScoreboardFile " +
                          dir +
                          "scoreboard\nDelayTable none\nWtmpLog off\nTransferLog none\n"
                          "SystemLog " +
                          dir +
                          "system.log\nLoadModule mod_proxy.c\n"
                          "<Class loopback>\n  From 127.0.0.1\n  ProxyForwardEnabled on\n"
                          "</Class>\nProxyEngine on\nProxyLog " +
                          dir +
                          "proxy.log\n"
                          "ProxyTables " +
                          dir +
                          "tables\nProxyRole forward\n"
                          "ProxyForwardMethod user@host\nProxyDataTransferPolicy client\n");
        // With -t proftpd parses the configuration and exits, with 0 when it accepts it. Ready()
        // then reports a bad configuration as such, before any client meets it as a puzzling
        // failed logon.
        ChildProcess check(Joined(Proftpd(), {"-t"}), folder_.File("check.log"));
        return check.Wait() == 0;
    }

    // The order of these three is needed: Configure() writes into folder_, and inetd_ starts a
    // command that refers to the file written there.
    TempDir folder_;
    bool configured_;
    ScriptedPeer inetd_;
};

TEST_F(FtpTest, UserSiteLogonThroughProftpdsForwardProxy) {
    PyFtpServer server(site.Path());
    ASSERT_TRUE(server.Ready());
    ProftpdProxy proxy;
    ASSERT_TRUE(proxy.Ready());
    for (bool passive : {true, false}) {
        auto ftp = Client(server.Port(), passive);
        ftp->UserName = "bob";
        ftp->Password = "secret";
        // The proxy's user and password stay empty because a UserSite logon sends only "USER
        // bob@host:port" and bob's password.
        ftp->ProxySettings() = {TFtpProxyType::UserSite, "127.0.0.1", proxy.Port(), "", ""};
        ASSERT_TRUE(ftp->DownLoad("large.bin", local.Path())) << ftp->sLastErrorMsg;
        EXPECT_EQ(Local("large.bin"), RandomBytes(300000, 42));
    }
    // One logon for each pass of the loop. The server sees plain "USER bob", so the proxy has
    // removed the address from the name.
    EXPECT_EQ(CountOf(server.Log(), "<- USER bob"), 2) << "the proxy logged on as bob";
}

// --- A misbehaving server ---

struct Fault {
    // Handed to the script as its --mode and also used, without its hyphens, as the name of the
    // test.
    const char* mode;
    const char* error;  // part of the message
};

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.mode;
}

class FtpFaultTest : public FtpTest, public ::testing::WithParamInterface<Fault> {};

TEST_P(FtpFaultTest, EndsInFalseWithAMessageAndNoFile) {
    ScriptedPeer server("ftp_faults.py", {"--mode", GetParam().mode});
    ASSERT_TRUE(server.Ready());
    auto ftp = Client(server.Port());
    // Keeps the "stall" case short: the client gives up after 1.5 seconds without data, which
    // shows as 10060, the Windows code for a timed-out connection.
    ftp->SetReadTimeout(1500);

    EXPECT_FALSE(ftp->DownLoad("file.bin", local.Path()));
    // Searches within the message because the introduction naming the file and its destination
    // comes first.
    EXPECT_NE(ftp->sLastErrorMsg.find(GetParam().error), std::string::npos) << ftp->sLastErrorMsg;
    EXPECT_FALSE(LocalExists("file.bin"));
    EXPECT_FALSE(ftp->Active());
}

// The modes break different layers: the form of replies, the address in a PASV reply, the size
// announced, and the connection itself. In "short-file" the server announces 6 bytes and delivers
// 5, and in "huge-size" it announces far more than the 5 it sends, so both are caught by comparing
// sizes after the transfer.
INSTANTIATE_TEST_SUITE_P(
    Modes, FtpFaultTest,
    ::testing::Values(
        Fault{"malformed", "Malformed FTP reply: hello without a reply code"},
        Fault{"endless", "FTP reply of more than 1000 lines"},
        Fault{"longline", "Reply line longer than 8192 characters"},
        Fault{"pasv-elsewhere", "PASV reply names 10.1.2.3, not the server's address 127.0.0.1"},
        Fault{"huge-size", "Remote file is 1000000000000000 bytes but local file is 5 bytes"},
        Fault{"short-file", "Remote file is 6 bytes but local file is 5 bytes [TCorFTP.DownLoad]"},
        Fault{"close-control", "Connection Closed Gracefully."},
        Fault{"stall", "Socket Error # 10060"}),
    [](const auto& info) {
        std::string name = info.param.mode;
        // GoogleTest allows no hyphens in test names, so "pasv-elsewhere" becomes "pasvelsewhere".
        name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
        return name;
    });

TEST_F(FtpTest, ABrokenServerEndsTheDownloadAtItsBounds) {
    // Builds limits from a lowest speed, a deadline in seconds and a largest size; 0 switches the
    // limit off. "drip-reply" shows it: with a floor of 0 it passes the 2-second stall window and
    // runs into its 3-second deadline.
    const auto bounds = [](int64_t floor, int64_t deadline, int64_t cap) {
        TTransferBounds result;
        result.StallBytesPerSecond = floor;
        result.StallSeconds = 2;
        result.DeadlineSeconds = deadline;
        result.MaxBytes = cap;
        return result;
    };
    // "huge-size" differs here from the fault test above: with a cap of 1 << 20, which is 1048576,
    // the announced size alone is enough to refuse the file. "long-file" needs no cap, since the 5
    // announced bytes are themselves a limit.
    struct Case {
        const char* mode;
        TTransferBounds bounds;
        std::string error;
    } cases[] = {
        {"trickle", bounds(1024, 0, 0),
         "The transfer stalled: under 1024 bytes a second for 2 seconds"},
        {"stall", bounds(1024, 0, 0),
         "The transfer stalled: under 1024 bytes a second for 2 seconds"},
        {"drip-reply", bounds(0, 3, 0), "The transfer passed its deadline of 3 seconds"},
        {"long-file", bounds(1024, 0, 0), "The server sent more than the 5 bytes it announced"},
        {"huge-size", bounds(1024, 0, 1 << 20),
         "The file of 1000000000000000 bytes passes its limit of 1048576 bytes"},
    };
    for (const Case& c : cases) {
        // The mode is fixed when the script starts, so each case launches a server of its own. The
        // clock starts after that and measures the download alone.
        ScriptedPeer server("ftp_faults.py", {"--mode", c.mode});
        ASSERT_TRUE(server.Ready());
        auto ftp = Client(server.Port());
        ftp->Bounds = c.bounds;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(ftp->DownLoad("file.bin", local.Path())) << c.mode;
        // The limits are 2 and 3 seconds, so 8 leaves room for a slow machine and still fails if a
        // limit does not take hold.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(8)) << c.mode;
        EXPECT_NE(ftp->sLastErrorMsg.find(c.error), std::string::npos)
            << c.mode << ": " << ftp->sLastErrorMsg;
        // LastIndyError must be the bare text, nothing before or after it, whereas the message
        // above wraps it in the introduction.
        EXPECT_EQ(ftp->LastIndyError, c.error) << c.mode;
        EXPECT_FALSE(LocalExists("file.bin")) << c.mode;
    }
}

// FTP commands end at a line break, so this name sent as it stands would make the server read
// "RETR small.bin" and then a second command, "DELE small.bin".
TEST_F(FtpTest, ARemoteNameWithALineBreakNeverReachesTheServer) {
    PyFtpServer server(site.Path());
    ASSERT_TRUE(server.Ready());
    auto ftp = Client(server.Port());
    // The local name is given separately, so the refusal has to come from the remote name and not
    // from an unusable file name on this side.
    EXPECT_FALSE(ftp->DownLoad("small.bin\r\nDELE small.bin", local.Path(), "x.bin"));
    EXPECT_NE(ftp->sLastErrorMsg.find("line break"), std::string::npos);
    // The server logs each command it receives, so the absence of DELE shows that no part of the
    // second line was sent.
    EXPECT_EQ(server.Log().find("DELE"), std::string::npos);
}

}  // namespace
