// Shared by the hardening suites: where the program and the fault shim are.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "CommandModel.h"
#include "RunCommand.h"
#include "TestFiles.h"

inline const std::string kSumwise = SUMWISE_BINARY;
inline const std::string kFaultShim = SUMWISE_FAULT_SHIM;
