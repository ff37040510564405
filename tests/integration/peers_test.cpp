// The test peers themselves: if these fail, every test built on them fails for the same reason.
#include <gtest/gtest.h>

#include <cstdio>

#include "PeerServers.h"
#include "TempDir.h"

namespace {

// The HTTP status curl reports for a request, with optional extra curl arguments.
std::string CurlStatus(const std::string& arguments) {
    // The body is discarded and curl prints just the code. The result is empty if the pipe cannot
    // be opened, and "000" if no HTTP answer came, so neither can pass for a real status. The
    // arguments go through the shell unquoted.
    std::string output;
    if (FILE* pipe =
            ::popen(("curl -s -o /dev/null -w '%{http_code}' " + arguments).c_str(), "r")) {
        char buffer[64];
        while (size_t n = ::fread(buffer, 1, sizeof buffer, pipe)) output.append(buffer, n);
        ::pclose(pipe);
    }
    return output;
}

TEST(TestPeers, NginxServesTheFolderAndItsExtraDirectives) {
    TempDir site;
    site.Write("update.ini", "[Release]\n");
    NginxSite nginx(site.Path(),
                    "location = /moved { return 302 /update.ini; }\n"
                    "location = /secret { return 403; }\n");
    ASSERT_TRUE(nginx.Ready());
    EXPECT_EQ(CurlStatus(nginx.Url("/update.ini")), "200");
    // Without -L curl does not follow the redirect, so the 302 itself is reported.
    EXPECT_EQ(CurlStatus(nginx.Url("/moved")), "302");
    EXPECT_EQ(CurlStatus(nginx.Url("/secret")), "403");
    EXPECT_EQ(CurlStatus(nginx.Url("/missing.zip")), "404");
    EXPECT_NE(nginx.AccessLog().find("GET /update.ini 200"), std::string::npos);
}

TEST(TestPeers, SquidAsksForItsCredentials) {
    TempDir site;
    site.Write("update.ini", "[Release]\n");
    NginxSite nginx(site.Path());
    SquidProxy squid("updater", "s3cret");
    ASSERT_TRUE(nginx.Ready());
    ASSERT_TRUE(squid.Ready());
    // The trailing space separates the proxy option from whatever is appended to it.
    const std::string proxy = "-x http://127.0.0.1:" + std::to_string(squid.Port()) + " ";
    EXPECT_EQ(CurlStatus(proxy + "-U updater:s3cret " + nginx.Url("/update.ini")), "200");
    EXPECT_EQ(CurlStatus(proxy + "-U updater:wrong " + nginx.Url("/update.ini")), "407");
    // Missing credentials get the same 407 as wrong ones, so the 200 above is owed to the right
    // pair.
    EXPECT_EQ(CurlStatus(proxy + nginx.Url("/update.ini")), "407");
}

}  // namespace
