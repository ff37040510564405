// Two writers racing for unique names in one folder, as two runs of the program making their
// temporary files in a shared temporary folder do.
#pragma once

#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "FileSystem.h"
#include "uFileLib.h"

// Each of two threads reserves names in folder (GetUniqueFileName with prefix and ext) round
// after round, lets writeAndCheck fill the reserved file with what belongs to that writer (0 or
// 1) and check it is found there ("" when it is, else what is wrong), then deletes it. What was
// wrong, for both writers.
inline std::vector<std::string> RaceForReservedNames(
    const std::string& folder, const std::string& prefix, const std::string& ext,
    const std::function<std::string(int writer, const std::string& reserved)>& writeAndCheck) {
    std::vector<std::string> wrong[2];
    auto writer = [&](int id) {
        for (int round = 0; round < 40; ++round) {
            const std::string reserved = GetUniqueFileName(folder, prefix, ext);
            const std::string problem = writeAndCheck(id, reserved);
            if (!problem.empty()) wrong[id].push_back(reserved + ": " + problem);
            platform::DeleteFile(reserved);
        }
    };
    std::thread first(writer, 0), second(writer, 1);
    first.join();
    second.join();
    wrong[0].insert(wrong[0].end(), wrong[1].begin(), wrong[1].end());
    return wrong[0];
}
