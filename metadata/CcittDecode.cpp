#include "metadata/CcittDecode.h"

#include <cstring>

// The T.4 and T.6 code tables come with the fax work; until then no row decodes.

struct TCcittDecoder::TState {
    int Width = 0;
};

TCcittDecoder::TCcittDecoder(TFaxCoding, int width, bool, bool) : m_state(new TState{width}) {}

TCcittDecoder::~TCcittDecoder() { delete m_state; }

void TCcittDecoder::StartStrip(const std::uint8_t*, std::size_t) {}

bool TCcittDecoder::DecodeRow(std::uint8_t* row)
{
    std::memset(row, 0xFF, std::size_t((m_state->Width + 7) / 8));
    return false;
}
