// Damaged and hostile fax strips: random bytes, streams of valid codes in random order (so that
// decoding gets deep into rows before it goes wrong), the same cut at every length and with bits
// flipped, constant bytes and endless make-up codes, at widths from 1 to 65535 and one the decoder
// refuses. Every strip sits in a buffer of exactly its size, so that a read outside it ends the run
// under AddressSanitizer; every row returns, and the whole of one strip's rows within a second of CPU.
#include "formats/CcittDecode.h"
#include "tests/CpuTime.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr double kMaxCpuSeconds = 1.0;

struct TBitWriter {
    std::vector<std::uint8_t> Bytes;
    int Used = 0;  // bits used in the last byte (8 = full)

    void Put(const char* bits)
    {
        for (const char* p = bits; *p; ++p) {
            if (*p != '0' && *p != '1')
                continue;
            if (Used == 0 || Used == 8) {
                Bytes.push_back(0);
                Used = 0;
            }
            if (*p == '1')
                Bytes.back() |= std::uint8_t(0x80 >> Used);
            ++Used;
        }
    }
};

// Codes in random order: runs of both colours, make-ups (the extended ones too), the 2-D modes,
// EOLs and a tag bit after some.
std::vector<std::uint8_t> RandomCodes(std::mt19937& rng, std::size_t codes)
{
    static const char* const kCodes[] = {
        "1", "011", "010", "000011", "000010", "0000011", "0000010", "0001", "001",  // 2-D modes
        "0111", "1000", "11011", "10011", "00110101", "010011011", "01100111",        // white runs
        "11", "10", "010", "0000110111", "0000001111", "0000001100101", "000011000",  // black runs
        "000000011111", "00000001000", "000000010010",                              // extended make-ups
        "000000000001", "0000000000001", "00000000000011",                           // EOLs
    };
    TBitWriter w;
    for (std::size_t i = 0; i < codes; ++i)
        w.Put(kCodes[rng() % (sizeof kCodes / sizeof kCodes[0])]);
    return w.Bytes;
}

// Decodes Rows rows of a strip held in a buffer of exactly its size, every coding, both bit orders;
// returns how many rows decoded whole.
int DecodeEveryWay(const std::vector<std::uint8_t>& strip, int width, int rows, const std::string& what)
{
    const std::size_t rowBytes = (std::size_t(width) + 7) / 8;
    // The row buffer has a guard byte the decoder must leave alone.
    std::vector<std::uint8_t> row(rowBytes + 1);
    int whole = 0;
    for (int coding = 0; coding < 4; ++coding) {
        for (bool lsb : {false, true}) {
            const TFaxCoding fax = coding == 0 ? TFaxCoding::ModifiedHuffman
                                 : coding == 3 ? TFaxCoding::Group4 : TFaxCoding::Group3;
            const cpu_time::TCpuTimer cpu;
            TCcittDecoder decoder(fax, width, coding == 2, lsb);
            std::unique_ptr<std::uint8_t[]> data(new std::uint8_t[strip.size() ? strip.size() : 1]);
            std::copy(strip.begin(), strip.end(), data.get());
            decoder.StartStrip(strip.empty() ? nullptr : data.get(), strip.size());
            row[rowBytes] = 0x5A;
            for (int y = 0; y < rows; ++y)
                whole += decoder.DecodeRow(row.data()) ? 1 : 0;
            EXPECT_EQ(row[rowBytes], 0x5A) << what << ": the row's guard byte changed";
            EXPECT_LT(cpu.Seconds(), kMaxCpuSeconds) << what << " coding " << coding;
        }
    }
    return whole;
}

TEST(CcittRobustness, RandomBytes)
{
    std::mt19937 rng(77);
    for (int i = 0; i < 60; ++i) {
        std::vector<std::uint8_t> strip(rng() % 400);
        for (auto& b : strip)
            b = std::uint8_t(rng());
        for (int width : {1, 17, 1728, 65535})
            DecodeEveryWay(strip, width, 64, "random " + std::to_string(i) + " width " + std::to_string(width));
    }
}

TEST(CcittRobustness, RandomCodesCutAndFlipped)
{
    std::mt19937 rng(4321);
    int whole = 0;
    for (int i = 0; i < 12; ++i) {
        const std::vector<std::uint8_t> codes = RandomCodes(rng, 40 + rng() % 200);
        const int width = i % 3 == 0 ? 65535 : i % 3 == 1 ? 1728 : 1 + int(rng() % 40);
        const std::string what = "codes " + std::to_string(i) + " width " + std::to_string(width);
        whole += DecodeEveryWay(codes, width, 200, what);
        for (std::size_t cut = 0; cut < codes.size(); cut += 1 + codes.size() / 24)
            DecodeEveryWay(std::vector<std::uint8_t>(codes.begin(), codes.begin() + std::ptrdiff_t(cut)), width, 40,
                           what + " cut at " + std::to_string(cut));
        std::vector<std::uint8_t> flipped = codes;
        for (int k = 0; k < 8; ++k)
            flipped[rng() % flipped.size()] ^= std::uint8_t(1 << (rng() % 8));
        DecodeEveryWay(flipped, width, 200, what + " flipped");
    }
    // The streams get past whole rows, not only to their first wrong code.
    EXPECT_GT(whole, 100);
}

TEST(CcittRobustness, ConstantBytesAndEndlessRuns)
{
    TBitWriter makeUps;
    makeUps.Put("00110101");  // white 0, then black make-ups that never end
    for (int i = 0; i < 2000; ++i)
        makeUps.Put(i % 2 ? "000000011111" : "0000001100101");
    TBitWriter horizontal;  // H codes whose runs pass the row's end
    for (int i = 0; i < 500; ++i)
        horizontal.Put("001 000000011111 0000001100101 11");
    const std::vector<std::vector<std::uint8_t>> strips = {
        {}, std::vector<std::uint8_t>(4096, 0x00), std::vector<std::uint8_t>(4096, 0xFF),
        std::vector<std::uint8_t>(4096, 0x01), std::vector<std::uint8_t>(4096, 0x80),
        makeUps.Bytes, horizontal.Bytes,
    };
    for (std::size_t i = 0; i < strips.size(); ++i)
        for (int width : {1, 8, 1728, 65535})
            DecodeEveryWay(strips[i], width, 300, "strip " + std::to_string(i) + " width " + std::to_string(width));
}

// A width past what the decoder takes gives white rows and false, without allocating for it.
TEST(CcittRobustness, RefusedWidth)
{
    const int width = 1 << 22;
    std::vector<std::uint8_t> strip(64, 0xFF);
    std::vector<std::uint8_t> row(std::size_t(width / 8), 0);
    TCcittDecoder decoder(TFaxCoding::Group4, width, false, false);
    decoder.StartStrip(strip.data(), strip.size());
    EXPECT_FALSE(decoder.DecodeRow(row.data()));
    EXPECT_EQ(row.front(), 0xFF);
    EXPECT_EQ(row.back(), 0xFF);
    TCcittDecoder negative(TFaxCoding::Group3, -5, true, false);
    negative.StartStrip(strip.data(), strip.size());
    EXPECT_FALSE(negative.DecodeRow(row.data()));
}

} // namespace
