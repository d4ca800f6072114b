// The command's body, callable from any program that links sumwise_driver.
#pragma once

#include <cstddef>
#include <span>

// The parameter buffer: 80 characters, the parameter text up to its first NUL
// or all 80 when it holds none.
inline constexpr std::size_t ParameterCapacity = 80;

// Runs the command on the argument words `words` (argv without the program
// name; NUL-terminated strings, empty ones dropped): readies each unit once
// (the run-time stop with its SIGINT handler, the argument reader, the text
// output), forms the parameter text, runs exactly
// one action and writes out any output still held. Returns normally after
// every ordinary run; a run-time stop exits the process with status 9.
// May be called again in the same process (each call reads its own words).
//
// This translation unit also holds the strong definition of the engine's
// seam MD5HeapExhausted() (run-time stop 3, "invalid location"), so every
// program that calls SumwiseMain gets it.
void SumwiseMain(std::span<const char* const> words);
