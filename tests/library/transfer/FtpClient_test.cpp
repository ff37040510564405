// The FTP client's reading of server replies, without a server: the bytes of the control
// connection are split into lines and read as replies as the client reads them. Dialogues with
// real servers are in tests/integration/ftp_test.cpp.
#include <gtest/gtest.h>

#include "FtpClient.h"

namespace {

struct EndOfInput {};

// The replies in the bytes, read until they end; the last item is the error that stopped the
// reading, when there was one.
std::vector<std::string> Replies(std::string received) {
    std::vector<std::string> replies;
    const auto nextLine = [&] {
        std::optional<std::string> line = TakeFtpReplyLine(received);
        if (!line) throw EndOfInput{};
        return *line;
    };
    try {
        for (;;) {
            const TFtpReply reply = ReadFtpReply(nextLine);
            replies.push_back(std::to_string(reply.Code) + ": " + reply.Text());
        }
    } catch (const EndOfInput&) {
    } catch (const EIdFTPProtocolError& e) {
        replies.push_back("error: " + e.Message());
    }
    return replies;
}

TEST(FtpReplyTest, ReadsSingleAndMultiLineReplies) {
    struct Case {
        std::string received;
        std::vector<std::string> replies;
    } cases[] = {
        {"220 Ready\r\n331 Password\n", {"220: 220 Ready", "331: 331 Password"}},
        {"220-Welcome\r\n to the site\r\n220-still\r\n220 Ready\r\n",
         {"220: 220-Welcome\r\n to the site\r\n220-still\r\n220 Ready"}},
        {"213-Status\r\n213\r\n200\r\n", {"213: 213-Status\r\n213", "200: 200"}},
        // A line of another code does not end a multi-line reply.
        {"211-Features\r\n200 x\r\n211 End\r\n", {"211: 211-Features\r\n200 x\r\n211 End"}},
        {"220 Ready\r\nhello\r\n", {"220: 220 Ready", "error: Malformed FTP reply: hello"}},
        {"620 Out of range\r\n", {"error: Malformed FTP reply: 620 Out of range"}},
        {"22 Short\r\n", {"error: Malformed FTP reply: 22 Short"}},
        {"220Ready\r\n", {"error: Malformed FTP reply: 220Ready"}},
        // An unfinished line is no reply yet.
        {"220 Rea", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(Replies(c.received), c.replies) << c.received;
}

TEST(FtpReplyTest, RefusesOverlongLinesAndReplies) {
    const std::string longLine(TFtpClient::kMaxReplyLineLength + 1, 'x');
    EXPECT_EQ(Replies("220 " + longLine + "\r\n"),
              std::vector<std::string>{"error: Reply line longer than 8192 characters"});
    // Without a line end the limit holds as well, before the line is complete.
    EXPECT_EQ(Replies(longLine),
              std::vector<std::string>{"error: Reply line longer than 8192 characters"});
    std::string many = "220-Start\r\n";
    for (std::size_t i = 0; i < TFtpClient::kMaxReplyLines; ++i) many += " more\r\n";
    EXPECT_EQ(Replies(many + "220 End\r\n"),
              std::vector<std::string>{"error: FTP reply of more than 1000 lines"});
}

TEST(FtpReplyTest, ReadsTheDataOfPassiveAndSizeReplies) {
    std::string host;
    int port = 0;
    EXPECT_TRUE(ParsePasvReply("227 Entering Passive Mode (127,0,0,1,195,80)", host, port));
    EXPECT_EQ(host, "127.0.0.1");
    EXPECT_EQ(port, 195 * 256 + 80);
    EXPECT_FALSE(ParsePasvReply("227 Entering Passive Mode (127,0,0,1,256,80)", host, port));
    EXPECT_FALSE(ParsePasvReply("227 Entering Passive Mode (127,0,0,1,0,0)", host, port));
    EXPECT_TRUE(ParseEpsvReply("229 Entering Extended Passive Mode (|||50000|)", port));
    EXPECT_EQ(port, 50000);
    EXPECT_FALSE(ParseEpsvReply("229 Entering Extended Passive Mode (|||70000|)", port));
    EXPECT_FALSE(ParseEpsvReply("229 Entering Extended Passive Mode (||50000|)", port));

    EXPECT_EQ(FtpReplySize(TFtpReply{213, {"213 123456 "}}), 123456);
    EXPECT_EQ(FtpReplySize(TFtpReply{213, {"213-Size", "213 42"}}), 42);
    for (const std::string line : {"213", "213 ", "213 -1", "213 12a", "213 99999999999999999999"})
        EXPECT_THROW(FtpReplySize(TFtpReply{213, {line}}), EIdFTPProtocolError) << line;
}

}  // namespace
