#pragma once

// The snapshot modes' pictures are looked at, not kept: Qt's PNG quality 80 is zlib's fastest
// level: a fraction of the default level's time, for files about half as large again.
namespace qv::style {
inline constexpr int snapshotPNGQuality = 80;
}  // namespace qv::style
