// TCorFTP without a server: construction, properties, status texts and the failures that never
// reach the network. The transfers themselves are tested against real peers in
// tests/integration/ftp_test.cpp.
#include <gtest/gtest.h>

#include "Recorders.h"
#include "TempDir.h"
#include "uFTP.h"
#include "uFileLib.h"

using uFTP::TCorFTP;
using namespace uTransferProtocol;

namespace {

// The order of the members matters: env takes the path of appData in its initializer, and as
// members are destroyed in reverse, env goes before the folder it points to. Every test thus
// starts with an APPDATA folder of its own.
class TCorFTPTest : public ::testing::Test {
  protected:
    TempDir appData;
    ScopedEnv env{"APPDATA", appData.Path()};
    RecordingLogger logger;
    RecordingPresenter presenter;
    TempDir local;
};

TEST_F(TCorFTPTest, StartsDisconnectedAsAnonymousUserOnPort21) {
    TCorFTP ftp;
    EXPECT_EQ(ftp.GetStatus(), ftsDisconnected);
    EXPECT_EQ(ftp.GetStatusText(), "Disconnected");
    EXPECT_EQ(ftp.UserName, "ftp");
    EXPECT_EQ(ftp.Password, GetExeFileName());
    EXPECT_EQ(ftp.Port, 21);
    EXPECT_EQ(ftp.BufferSize(), 1024);
    EXPECT_FALSE(ftp.KeepConnected);
    EXPECT_FALSE(ftp.Active());
    EXPECT_FALSE(ftp.UseSSL());
    EXPECT_FALSE(ftp.Passive()) << "the default of the settings file";
    EXPECT_EQ(ftp.ProxySettings().ProxyType, TFtpProxyType::None);
}

TEST_F(TCorFTPTest, BufferSizeBelowOneIsRefused) {
    TCorFTP ftp;
    // Zero and a negative size are both refused with an exception that names the value; 1, tried
    // after the loop, is the lowest size accepted.
    for (int size : {0, -1}) {
        try {
            ftp.SetBufferSize(size);
            ADD_FAILURE() << size << " was taken";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(),
                      "Invalid BufferSize " + std::to_string(size) + " [TCorFTP.SetBufferSize]");
        }
    }
    ftp.SetBufferSize(1);
    EXPECT_EQ(ftp.BufferSize(), 1);
}

TEST_F(TCorFTPTest, SwitchingTlsOnGivesFreshBuffersAndOffKeepsThem) {
    TCorFTP ftp;
    ftp.SetBufferSize(4096);
    ftp.SetUseSSL(true);
    EXPECT_TRUE(ftp.UseSSL());
    // Turning TLS on resets 4096 to the default 1024, so a caller who wants another size must set
    // it after SetUseSSL(true). Turning it off has no such effect, and the second 4096 remains.
    EXPECT_EQ(ftp.BufferSize(), 1024);
    ftp.SetBufferSize(4096);
    ftp.SetUseSSL(false);
    EXPECT_FALSE(ftp.UseSSL());
    EXPECT_EQ(ftp.BufferSize(), 4096);
}

TEST_F(TCorFTPTest, StatusTextsOfFtpAndTheOneItLacks) {
    TCorFTP ftp;
    const struct {
        TFileTransferStatus status;
        const char* text;
    } cases[] = {
        {ftsConnected, "Connected"},
        {ftsConnecting, "Connecting"},
        {ftsDisconnecting, "Disconnecting"},
        {ftsAborting, "Aborting"},
        {ftsGettingFileSize, "unknown status [TCorFTP.GetStatusText]"},
    };
    for (const auto& c : cases) {
        // Status is assigned directly, which gives each text without a connection. A status that
        // FTP has no text for yields a message instead of an exception.
        ftp.Status = c.status;
        EXPECT_EQ(ftp.GetStatusText(), c.text);
    }
}

TEST_F(TCorFTPTest, AbortWhileIdleDoesNothing) {
    TCorFTP ftp;
    int notifications = 0;
    ftp.OnChange = [&](TObject*) { ++notifications; };
    // These three count as idle. Abort must leave them without raising OnChange and without
    // setting the aborted flag, which could otherwise spoil a later transfer.
    for (TFileTransferStatus status : {ftsDisconnected, ftsConnected, ftsGettingFileSize}) {
        ftp.Status = status;
        ftp.Abort();
    }
    EXPECT_EQ(notifications, 0);
    EXPECT_FALSE(ftp.Aborted());
}

TEST_F(TCorFTPTest, ArgumentErrorsGiveFalseWithTheirText) {
    TCorFTP ftp;
    ftp.bQuiet = true;
    ftp.Host = "127.0.0.1";
    const std::string missing = local.Path() + "missing";
    const struct {
        std::string remote, dir, error;
    } cases[] = {
        {"", local.Path(), "sRemoteFile is blank [TCorFTP.DownLoad]"},
        {"a.zip", "", "sLocalDir is blank [TCorFTP.DownLoad]"},
        {"a.zip", missing, "sLocalDir " + missing + " does not exist [TCorFTP.DownLoad]"},
        {"dir/", local.Path(), "sRemoteFile dir/ does not include a filename [TCorFTP.DownLoad]"},
    };
    // Here DownLoad turns the argument errors into false, where TCorIETP lets them out as
    // exceptions. LastIndyError holds the bare text, while sLastErrorMsg puts a description of the
    // download before it; ends_with skips that part.
    for (const auto& c : cases) {
        EXPECT_FALSE(ftp.DownLoad(c.remote, c.dir));
        EXPECT_TRUE(ftp.sLastErrorMsg.ends_with("\r\rError: " + c.error)) << ftp.sLastErrorMsg;
        EXPECT_EQ(ftp.LastIndyError, c.error);
    }
    EXPECT_EQ(ftp.GetStatus(), ftsDisconnected) << "no connection was tried";
    // bQuiet keeps the presenter silent, so the caller has to read the error from the fields.
    EXPECT_TRUE(presenter.shown.empty());
}

TEST_F(TCorFTPTest, AnEmptyHostIsRaisedByOpenAndReportedByDownLoad) {
    TCorFTP ftp;
    try {
        // Open throws to its caller; DownLoad below meets the same error, catches it and answers
        // false with the text wrapped in its own message.
        ftp.Open();
        ADD_FAILURE() << "Open without a host";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), "FTP host not specified [TCorFTP.Open]");
    }
    EXPECT_FALSE(ftp.DownLoad("a.zip", local.Path()));
    // With no host the expected text has two blanks after "file", and the comparison is exact.
    EXPECT_EQ(ftp.sLastErrorMsg, "Failed to download file  a.zip to " + local.File("a.zip") +
                                     "\r\rError: FTP host not specified [TCorFTP.Open]");
    ASSERT_EQ(presenter.shown.size(), 1u) << "not quiet: the message is shown";
    // The failed attempt must not leave a connecting status behind.
    EXPECT_EQ(ftp.GetStatus(), ftsDisconnected);
}

}  // namespace
