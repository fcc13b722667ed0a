#pragma once
// How far into its zoom range a compact camera's lens was: the lens ranges of known models, found
// by a hash of the model name, and the position formulas the thumbnail grid's zoom bar uses.
#include <QByteArray>
#include <QString>
#include <cstdint>

// The ELF (PJW) hash of the bytes of Model, in 32-bit arithmetic; always below 0x10000000.
std::uint32_t HashModelName(const QByteArray& model);

// Position := (FocalLength - wide) / wide and MaxPosition := (tele - wide) / wide with the lens
// range of Model's first table group (the name hashed over its Shift_JIS bytes), Position clamped
// to 0..MaxPosition. An empty or unknown model gives Position -1 and MaxPosition 0.
void GetZoomPosition(const QString& model, double& position, double& maxPosition, double focalLength);

// The same formulas with a known range: MaxPosition holds the tele focal length on entry and the
// maximum position on return. Wide 0 gives Position -1 and leaves MaxPosition unchanged.
void GetZoomPositionFromRange(double& position, double& maxPosition, double focalLength, double wide);
