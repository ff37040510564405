#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>

#include "PeerServers.h"
#include "UIHooks.h"
#include "UpdateStepFixture.h"
#include "uFileTransfer.h"

namespace {

using CheckTest = UpdateStepTest;

// A site that answers with a proxy's page instead of the release archive, in a run someone
// attends: the host follows the check and is offered the page; once the check is over, the
// transfers report no more release-check status.
TEST_F(CheckTest, AnAttendedCheckIsOfferedThePageThatCameInsteadOfTheReleaseArchive) {
    NginxSite nginx(root.Path() + "www");
    ASSERT_TRUE(nginx.Ready());
    root.Write("www/site/update.zip", "<html>proxy logon</html>");
    root.Write("www/site/PUP.zip", "a package");
    TdmUpdate& update = ActiveEngine({nginx.Url("/site/")});
    host.statuses.clear();
    host.questions.clear();

    EXPECT_THROW(update.GoDownCheck(), Exception);
    ASSERT_FALSE(host.statuses.empty());
    EXPECT_EQ(host.statuses[0], std::make_pair(uskReleaseCheck, "Contacting Site 127.0.0.1:" +
                                                                    std::to_string(nginx.Port())));
    ASSERT_FALSE(host.questions.empty());
    EXPECT_EQ(host.questions[0],
              std::make_pair(TUpdateQuestion::OpenNotAZipFile,
                             std::string("Download Info File V1 is not a PK zip file.\rThis could "
                                         "be a HTML response from a Proxy server.\rDo you want "
                                         "to open this file?")));

    host.statuses.clear();
    TCorStringList errors;
    EXPECT_TRUE(update.DownloadPUP("PUP.zip", update.Parameters().UpdateDir, 0, errors));
    EXPECT_TRUE(std::none_of(host.statuses.begin(), host.statuses.end(),
                             [](const auto& status) { return status.first == uskReleaseCheck; }));
}

// A Cancel while a site that never answers keeps the check waiting: the check stops there, with
// no further attempt and no other site tried, instead of waiting out each attempt's bounds.
TEST_F(CheckTest, ACancelStopsTheCheckWithoutFurtherAttemptsOrSites) {
    const ListeningSocket silent, alsoSilent;
    const auto address = [](const ListeningSocket& socket) {
        return "http://127.0.0.1:" + std::to_string(socket.Port()) + "/site/";
    };
    TdmUpdate& update = ActiveEngine({address(silent), address(alsoSilent)});
    update.Context().State.TryOtherSites = true;
    const auto start = std::chrono::steady_clock::now();
    // The user presses Cancel while the transfer pumps the window's messages.
    SetProcessMessagesHook([&] {
        if (update.Choices().Cancelled ||
            std::chrono::steady_clock::now() - start < std::chrono::milliseconds(300))
            return;
        update.FileTransfer().Abort();
        update.Choices().Cancelled = true;
    });
    const std::shared_ptr<void> unhook(nullptr, [](void*) { SetProcessMessagesHook(nullptr); });

    EXPECT_THROW(update.GoDownCheck(), Exception);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    EXPECT_EQ(update.State().SiteIndex, 0) << "no other site tried";
}

}  // namespace
