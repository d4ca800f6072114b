// Shared by the hardening suites: where the program and the fault shim are.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CommandModel.h"
#include "RunCommand.h"
#include "TestFiles.h"

inline const std::string kSumwise = SUMWISE_BINARY;
// The same program linked statically where it can be (never with the shim).
inline const std::string kSumwiseStatic = SUMWISE_STATIC_BINARY;
inline const std::string kFaultShim = SUMWISE_FAULT_SHIM;

// The environment that preloads the shim with `fault` (FaultShim.cpp), and `more`.
inline std::vector<std::string> FaultEnv(const std::string& fault, std::vector<std::string> more = {}) {
    std::vector<std::string> env{"LD_PRELOAD=" + kFaultShim, "SUMWISE_FAULT=" + fault};
#ifdef SUMWISE_SANITIZED
    // The shim is preloaded ahead of the sanitizer runtime on purpose.
    env.push_back("ASAN_OPTIONS=verify_asan_link_order=0");
#endif
    env.insert(env.end(), more.begin(), more.end());
    return env;
}
