#pragma once
// Codes bilevel rows with the CCITT fax codings of TIFF pages (ITU-T T.4 and T.6): modified Huffman
// (TIFF compression 2), Group 3 one- or two-dimensional (3) and Group 4 (4), for one strip.
#include "formats/CcittDecode.h"  // TFaxCoding

#include <cstdint>
#include <vector>

class TCcittEncoder {
public:
    // Width: pixels a row. TwoDimensional: Group 3 with two-dimensional rows (T4Options bit 0); every
    // fourth row is then coded one-dimensionally, the others against the row before. ZeroIsBlack:
    // the rows given hold 0 for black and 1 for white, the other way round from the code's own.
    TCcittEncoder(TFaxCoding coding, int width, bool twoDimensional, bool zeroIsBlack = false);

    // Codes Row, (Width + 7) / 8 bytes, most significant bit first, 1 = black unless ZeroIsBlack
    // (the bits past Width are ignored), and appends the code to Out: its whole 32-bit words, the
    // rest waiting for the next row or Finish. Group 3 rows begin with an EOL code; modified
    // Huffman rows end on a byte boundary and are appended whole.
    void EncodeRow(const std::uint8_t* row, std::vector<std::uint8_t>& out);
    // Ends the strip: Group 4 writes its end-of-block code; the last byte is filled with zeros.
    void Finish(std::vector<std::uint8_t>& out);

    // For a strip coded in parts side by side, each part by a copy of one coder: goes on at row Row
    // of the strip, Previous being the row before it (null for the strip's first row).
    void StartAt(int row, const std::uint8_t* previous);
    // Appends Part's code, the part that follows this coder's rows, to this coder's code in Out:
    // Code (the bytes Part appended) and the bits Part still holds.
    void Append(const TCcittEncoder& part, const std::vector<std::uint8_t>& code, std::vector<std::uint8_t>& out);

private:
    void PutBits(std::uint32_t code, int length, std::vector<std::uint8_t>& out);
    void PutRun(int run, bool black, std::vector<std::uint8_t>& out);
    void FlushByte(std::vector<std::uint8_t>& out);
    void Code1D(std::vector<std::uint8_t>& out);
    void Code2D(std::vector<std::uint8_t>& out);

    TFaxCoding m_coding;
    int m_width;
    bool m_twoDimensional;
    int m_row = 0;
    std::uint64_t m_white;    // the bits of a run of white pixels in the rows given
    std::uint64_t m_acc = 0;  // pending bits, right-aligned
    int m_bits = 0;           // how many
    // Changing elements of the row being coded and of the row before, each ended by copies of Width.
    std::vector<int> m_current;
    std::vector<int> m_reference;
};
