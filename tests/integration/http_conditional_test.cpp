// Conditional GETs against nginx: a kept copy of a file turns the next GET into a question whether
// it changed, and nginx's 304 is answered from the copy.
#include <gtest/gtest.h>

#include "HttpCache.h"
#include "PeerServers.h"
#include "Recorders.h"
#include "TempDir.h"
#include "uHTTP.h"

namespace {

TEST(HTTPConditional, A304IsAnsweredFromTheKeptCopyAndAChangedFileIsFetchedWhole) {
    TempDir site, target, kept, appData;
    ScopedEnv env{"APPDATA", appData.Path()};
    RecordingLogger log;
    site.Write("update.zip", "release one");
    NginxSite nginx(site.Path());
    ASSERT_TRUE(nginx.Ready());
    const THttpCache cache(kept.Path());
    TCorHTTP http;
    http.bQuiet = true;
    http.Host = "127.0.0.1:" + std::to_string(nginx.Port());
    http.KeptCopies = &cache;

    struct Step {
        const char* what;
        std::string published;  // "" keeps the file as it is
        std::string logged;
    };
    const Step steps[] = {
        {"first GET", "", "GET /update.zip 200 11\n"},
        {"unchanged", "", "GET /update.zip 304 0\n"},
        {"changed", "release two, longer", "GET /update.zip 200 19\n"},
        {"unchanged again", "", "GET /update.zip 304 0\n"},
    };
    for (const Step& step : steps) {
        if (!step.published.empty()) site.Write("update.zip", step.published);
        const std::string before = nginx.AccessLog();
        ASSERT_TRUE(http.DownLoad("update.zip", target.Path())) << step.what << http.sLastErrorMsg;
        EXPECT_EQ(TempDir::Read(target.File("update.zip")), TempDir::Read(site.File("update.zip")))
            << step.what;
        EXPECT_EQ(nginx.AccessLog().substr(before.size()), step.logged) << step.what;
    }
}

}  // namespace
