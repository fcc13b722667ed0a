#pragma once
// The analysis displays of the picture view, without widgets: one colour channel as grey, the
// regions where a channel is clipped at 255 (some of them blinking), and the YCbCr clipping warning
// of a JPEG. Bitmaps are Format_BGR888 (byte 0 blue, 1 green, 2 red); a channel is clipped when its
// byte is 255. Luminance grey is (19442 R + 38169 G + 7412 B) >> 16 in unsigned arithmetic.
#include <QImage>
#include <QString>
#include <functional>

// The display types (the Tag of the menu items).
enum TChannelDisplayType : int {
    cdRed = 0,            // red channel as grey
    cdBlue = 1,           // blue channel as grey
    cdGreen = 2,          // green channel as grey
    cdAll = 3,            // the unchanged picture
    cdBlinkAll = 4,       // all-channel blink
    cdBlinkBlue = 5,      // blink: blue at 255 inverted
    cdBlinkRed = 6,       // blink: red at 255 inverted
    cdBlinkGreen = 7,     // blink: green at 255 inverted
    cdBlinkWhite = 8,     // blink: all three at 255 black
    cdRedOver = 9,        // red as grey, red at 255 pure red
    cdGreenOver = 10,     // green as grey, green at 255 pure green
    cdBlueOver = 11,      // blue as grey, blue at 255 pure blue
    cdWhiteOver = 12,     // luminance grey, all three at 255 magenta
    cdColourManaged = 99, // colour-managed display
    cdYCbCrWarning = 101, // YCbCr clipping warning
    cdPictureCheck = 200, // the unchanged picture under its own label
};

// The text the task label shows while the display is made ("チャンネル抽出", ...); empty for an
// unknown type.
QString ChannelWorkingText(int type);
// The label shown with the finished display ("RED", "赤飛び域", "YCbCr警告", ...); empty for the
// types that have none (3, the blinks 4 to 8, 99) and unknown types.
QString ChannelLabel(int type);
// True for the blinking displays 4 to 8.
bool IsChannelBlink(int type);
// True for the types whose picture comes from the pixel pass: 0 to 2, 4 to 12 and 200.
bool HasChannelPixelPass(int type);

// Luminance grey of a colour.
inline unsigned LuminanceGrey(unsigned red, unsigned green, unsigned blue)
{
    return (19442u * red + 38169u * green + 7412u * blue) >> 16;
}

// Changes every pixel of the 24-bit Bitmap in place by the rule of Type (type 200 changes nothing).
// The all-channel rule (type 4) for a pixel with n channels at 255: n = 1 the other two become 0;
// n = 2 on odd rows the third becomes 0, even rows stay; n = 0 or 3 the pixel stays. Progress gets
// rows 0, 100, 200, ... before they are done. False, with the bitmap untouched, for a bitmap that
// is not 24-bit or a type without a pixel pass.
bool ChannelPixelPass(int type, QImage& bitmap, const std::function<void(int row)>& progress = {});

// Every pixel of the 24-bit Bitmap with at least one channel at 255 becomes black, over the whole
// bitmap. Other formats are left alone.
void BlackOutClipped(QImage& bitmap);

// The YCbCr warning of a raw YCbCr bitmap (bytes 0, 1, 2 = Y, Cb, Cr, as LoadJpegYCbCr gives): each
// pixel converted without clamping (YCbCrToRGB) and rounded halves to even becomes luminance grey of
// its R, G, B when all three lie in 0..255, else pure red. The result for each pair (Cb, Cr) is
// worked out once per process, so a pixel costs a table look-up. A null image for a bitmap that is
// not 24-bit.
QImage YCbCrWarningMap(const QImage& ycc);

// Reads the JPEG at Path again as raw YCbCr (as LoadJpegYCbCr decodes it) and makes its warning map,
// turned and flipped as the shown picture is: Rotation quarter turns (1 clockwise, 2 half a turn, 3
// counter-clockwise), then Flip and Mirror as the entry's flags (with a quarter turn Mirror flips
// vertically and Flip horizontally, otherwise Flip vertically and Mirror horizontally). The file is
// decoded once, a strip of rows at a time, each strip mapped straight into the result; when the
// process may use a second CPU, a helper thread maps as the decoder reads on (and the decoder maps
// when the helper falls behind), and a CPU that would otherwise wait makes the result's fresh
// memory ready ahead of them. False with an error text, and Result untouched,
// when the file cannot be opened or decoded.
bool LoadYCbCrWarning(const QString& path, int rotation, bool flip, bool mirror, QImage& result,
                      QString* error = nullptr);

// What one blink tick shows.
struct TBlinkFrame {
    QImage Image;     // the picture to show (shares the prepared frame's pixels)
    QString TaskText; // the task label: "飛び判定" or empty
    bool Ended = false; // the blink ran out: Image is the unchanged picture and the timer stops
};

// The blink of the clipping displays 4 to 8, as a state machine over frames prepared at the start,
// so a tick only hands out one of them. Tag counts the ticks left.
class TClippingBlink {
public:
    // Prepares the blink of Type from the unchanged Source: the marked frame (Source with the
    // type's pass) and, for the all-channel blink, the marked frame blacked out where clipped. 500
    // ticks with Shift held, else 10. False (and nothing running) for a type that does not blink, a
    // bitmap that is not 24-bit or too little memory for the frames.
    bool Start(int type, const QImage& source, bool shiftHeld);
    // One tick: the frame to show, the task text and whether the blink ended (then it shows Source).
    // A blink that does not run gives Source with Ended set.
    TBlinkFrame Tick();
    bool Running() const { return m_tag > 0; }
    void Stop() { m_tag = 0; }
    int Tag() const { return m_tag; }
    // 1 for the all-channel blink, 2 for the single-colour blinks, 0 before any start.
    int Mode() const { return m_mode; }
    const QImage& Source() const { return m_sourceImage; }
    const QImage& BlinkImage() const { return m_blinkImage; }

private:
    QImage m_sourceImage;
    QImage m_blinkImage;
    QImage m_blackImage; // mode 1: the marked frame blacked out where clipped
    int m_mode = 0;
    int m_tag = 0;
};
