#pragma once
// The CCITT fax codings of TIFF pages (ITU-T T.4 and T.6): modified Huffman (TIFF compression 2),
// Group 3 one- and two-dimensional (3) and Group 4 (4), decoded a row at a time from one strip.
#include <cstddef>
#include <cstdint>

enum class TFaxCoding {
    ModifiedHuffman,  // TIFF 2: each row starts on a byte boundary, no EOL codes
    Group3,           // TIFF 3: T.4, EOLs may be present; 2-D rows when TwoDimensional
    Group4,           // TIFF 4: T.6, every row 2-D against the one before
};

class TCcittDecoder {
public:
    // Width: pixels a row. TwoDimensional: T4Options bit 0 (Group 3 only). LsbFirst: FillOrder 2
    // (the bits of each byte stored least significant first).
    TCcittDecoder(TFaxCoding coding, int width, bool twoDimensional, bool lsbFirst);
    ~TCcittDecoder();
    TCcittDecoder(const TCcittDecoder&) = delete;
    TCcittDecoder& operator=(const TCcittDecoder&) = delete;

    // Starts decoding a strip held in Data (which must stay valid while its rows are decoded); the
    // reference row before its first row is all white.
    void StartStrip(const std::uint8_t* data, std::size_t size);
    // Decodes the strip's next row into Row: (Width + 7) / 8 bytes, most significant bit first,
    // 1 = white, 0 = black. False when the data ended or is damaged before the row was complete; the
    // rest of the row is then white. Never reads outside the strip, whatever its bytes.
    bool DecodeRow(std::uint8_t* row);

private:
    struct TState;
    TState* m_state;
};
