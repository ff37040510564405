// Feeds the FTP reply reader: the input is what a server sends on the control connection. Its
// lines are split off as the client splits them and read as replies until the input ends or a
// reply is refused; the replies that carry data (PASV, EPSV, SIZE) are parsed as well.
#include "FtpClient.h"
#include "FuzzSupport.h"

namespace {

// The end of the input, as the client sees a closed connection.
struct EndOfInput {};

void Parse(const TFtpReply& reply) {
    std::string host;
    int port = 0;
    switch (reply.Code) {
        case 227:
            if (ParsePasvReply(reply.Text(), host, port))
                FuzzCheck(port > 0 && port < 65536, "a PASV port is a port");
            break;
        case 229:
            if (ParseEpsvReply(reply.Text(), port))
                FuzzCheck(port > 0 && port < 65536, "an EPSV port is a port");
            break;
        case 213:
            FuzzCheck(FtpReplySize(reply) >= 0, "a size is not negative");
            break;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string pending(reinterpret_cast<const char*>(data), size);
    const auto nextLine = [&] {
        std::optional<std::string> line = TakeFtpReplyLine(pending);
        if (!line) throw EndOfInput{};
        return std::move(*line);
    };
    try {
        for (;;) {
            const TFtpReply reply = ReadFtpReply(nextLine);
            FuzzCheck(reply.Code >= 100 && reply.Code <= 599, "a reply code has three digits");
            FuzzCheck(!reply.Lines.empty() && reply.Lines.size() <= TFtpClient::kMaxReplyLines,
                      "a reply has from one to the most lines");
            for (const std::string& line : reply.Lines)
                FuzzCheck(line.size() <= TFtpClient::kMaxReplyLineLength,
                          "a reply line is no longer than the limit");
            Parse(reply);
        }
    } catch (const EndOfInput&) {
    } catch (const EIdFTPProtocolError&) {
        // The client drops the connection of a server that breaks the protocol.
    }
    return 0;
}
