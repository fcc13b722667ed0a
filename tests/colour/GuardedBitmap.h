#pragma once
// A drawing target that shows writes outside the picture: a 32-bit bitmap (Format_ARGB32 unless
// asked otherwise) over memory whose rows are padded and which has a guard row before and after, all
// filled with a sentinel byte. Its pixels start (transparent) black.
#include <QImage>
#include <QSize>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

class TGuardedBitmap {
public:
    explicit TGuardedBitmap(QSize size, QImage::Format format = QImage::Format_ARGB32)
        : m_size(size), m_stride(size.width() * 4 + 12),
          m_memory(std::size_t(m_stride) * (size.height() + 2), Sentinel)
    {
        for (int y = 0; y < size.height(); ++y)
            std::memset(pixels() + std::size_t(y) * m_stride, 0, std::size_t(size.width()) * 4);
        Image = QImage(pixels(), size.width(), size.height(), m_stride, format);
    }
    TGuardedBitmap(const TGuardedBitmap&) = delete;
    TGuardedBitmap& operator=(const TGuardedBitmap&) = delete;

    QImage Image;

    // Whether drawing kept to this memory (a drawing that replaced the image would hide its writes).
    bool DrawnInPlace() const { return Image.constBits() == pixels(); }
    // The first byte outside the pixels that changed, counted from the first pixel; none when all kept
    // the sentinel.
    std::optional<std::ptrdiff_t> ChangedOutside() const
    {
        for (std::size_t i = 0; i < m_memory.size(); ++i) {
            const std::ptrdiff_t at = std::ptrdiff_t(i) - m_stride;
            const bool inside = at >= 0 && at < std::ptrdiff_t(m_stride) * m_size.height()
                && at % m_stride < m_size.width() * 4;
            if (!inside && m_memory[i] != Sentinel)
                return at;
        }
        return std::nullopt;
    }

private:
    static constexpr std::uint8_t Sentinel = 0xA5;
    std::uint8_t* pixels() { return m_memory.data() + m_stride; }
    const std::uint8_t* pixels() const { return m_memory.data() + m_stride; }

    QSize m_size;
    int m_stride;
    std::vector<std::uint8_t> m_memory;
};
