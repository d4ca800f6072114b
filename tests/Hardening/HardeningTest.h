// Shared by the hardening suites: where the program and the fault shim are.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "CommandModel.h"
#include "RunCommand.h"
#include "TestFiles.h"

inline const std::string kSumwise = SUMWISE_BINARY;
// The same program linked statically where it can be (never with the shim).
inline const std::string kSumwiseStatic = SUMWISE_STATIC_BINARY;
inline const std::string kFaultShim = SUMWISE_FAULT_SHIM;
