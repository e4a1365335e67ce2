// A fake `lms` for tests: a shell script in a temporary folder that records every run's
// arguments and answers from scenario files written by the test.
//
// For a run whose first two arguments are A and B, the files "A_B.out", "A_B.err",
// "A_B.code" and "A_B.sleep" give its standard output, standard error, exit code and a
// delay in seconds; missing files mean empty output, code 0 and no delay.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ai/local_runtime.h"

namespace ai_test {

class FakeLms {
public:
    FakeLms() {
        char pattern[] = "/tmp/priomark-lms-XXXXXX";
        dir_ = mkdtemp(pattern);
        write("lms",
              "#!/bin/sh\n"
              "dir=$(dirname \"$0\")\n"
              "line=''\n"
              "for a in \"$@\"; do line=\"$line[$a]\"; done\n"
              "printf '%s\\n' \"$line\" >> \"$dir/calls.log\"\n"
              "key=\"$1_$2\"\n"
              "if [ -f \"$dir/$key.sleep\" ]; then sleep \"$(cat \"$dir/$key.sleep\")\"; fi\n"
              "if [ -f \"$dir/$key.out\" ]; then cat \"$dir/$key.out\"; fi\n"
              "if [ -f \"$dir/$key.err\" ]; then cat \"$dir/$key.err\" >&2; fi\n"
              "if [ -f \"$dir/$key.code\" ]; then exit \"$(cat \"$dir/$key.code\")\"; fi\n"
              "exit 0\n");
        std::filesystem::permissions(dir_ / "lms", std::filesystem::perms::owner_all);
        ai::local_runtime::set_lms_program_for_tests((dir_ / "lms").string());
        ai::local_runtime::set_started_by_app_for_tests(false);
    }
    ~FakeLms() {
        ai::local_runtime::set_lms_program_for_tests(std::nullopt);
        ai::local_runtime::set_started_by_app_for_tests(false);
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    FakeLms(const FakeLms&) = delete;
    FakeLms& operator=(const FakeLms&) = delete;

    void write(const std::string& name, const std::string& content) {
        std::ofstream(dir_ / name) << content;
    }
    // Each run as "[arg1][arg2]...".
    std::vector<std::string> calls() const {
        std::ifstream file(dir_ / "calls.log");
        std::vector<std::string> out;
        for (std::string line; std::getline(file, line);) out.push_back(line);
        return out;
    }
    const std::filesystem::path& dir() const { return dir_; }

private:
    std::filesystem::path dir_;
};

inline const std::string STATUS_CALL = "[server][status][--json][--quiet]";
inline const std::string START_CALL = "[server][start][--port][1234]";
inline const std::string LS_CALL = "[ls][--json]";
inline const std::string PS_CALL = "[ps][--json]";
inline const std::string STOP_CALL = "[server][stop]";

}  // namespace ai_test
