// The expected values that several suites share, kept once: the test suite
// of RFC 1321 with its digests, the digest words behind two of them, the time
// trial's digest, and the report texts that sumwise writes with them.
// Standard C++ only, so that every target and the outside consumer project
// can use it.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

struct DigestVector {
    std::string_view text;
    std::string_view digest;  // 32 upper-case hexadecimal digits
};

// RFC 1321, appendix A.5, in its order: also the strings of `sumwise -x`.
inline constexpr DigestVector RfcSuite[] = {
    {"", "D41D8CD98F00B204E9800998ECF8427E"},
    {"a", "0CC175B9C0F1B6A831C399E269772661"},
    {"abc", "900150983CD24FB0D6963F7D28E17F72"},
    {"message digest", "F96B697D7CB7938D525A2F31AAF161D0"},
    {"abcdefghijklmnopqrstuvwxyz", "C3FCD3D76192E4007DFB496CCA67E13B"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "D174AB98D277D9F5A5611C2C9F419D9F"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57EDF4A22BE3C955AC49DA2E2107B67A"},
};

inline constexpr std::string_view EmptyDigest = RfcSuite[0].digest;
inline constexpr std::string_view ADigest = RfcSuite[1].digest;
inline constexpr std::string_view AbcDigest = RfcSuite[2].digest;

// The same digests as the four chaining words that the engine delivers
// (MD5_DigestType); they are also what one block transform yields from the
// initial words on the message's only block.
inline constexpr std::array<std::uint32_t, 4> EmptyWords = {0xD98C1DD4u, 0x04B2008Fu, 0x980980E9u, 0x7E42F8ECu};
inline constexpr std::array<std::uint32_t, 4> AbcWords = {0x98500190u, 0xB04FD23Cu, 0x7D3F96D6u, 0x727FE128u};

// The digest of the time trial's 25,000,000 bytes.
inline constexpr std::string_view TrialDigest = "E500DFB3CB6CF6296462B39D0E124307";

// The report lines with a given digest; `text` and `name` as written, so
// with every LF already shown as CR LF.
inline std::string StringReport(std::string_view text, std::string_view digest) {
    return "MD5(\"" + std::string(text) + "\") = " + std::string(digest) + "\r\n";
}
inline std::string FileReport(std::string_view name, std::string_view digest) {
    return "MD5(" + std::string(name) + ") = " + std::string(digest) + "\r\n";
}

// The self-test report: its header line, then a string report per vector.
inline constexpr std::string_view SuiteHeader = "MD5 test suite:\r\n";
inline const std::string SuiteReport = [] {
    std::string report(SuiteHeader);
    for (const DigestVector& v : RfcSuite) report += StringReport(v.text, v.digest);
    return report;
}();

// The time trial's first line as written before the digesting starts (still
// open), and the two lines that begin every trial report.
inline constexpr std::string_view TrialHeader = "MD5 time trial. Digesting 5000 5000-byte blocks ...";
inline const std::string TrialReportHead =
    std::string(TrialHeader) + " done\r\nDigest = " + std::string(TrialDigest) + "\r\n";
