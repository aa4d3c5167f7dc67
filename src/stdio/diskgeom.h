// The geometry record of the BIOS disk layer: how CHS positions are counted on a medium (sectors
// per track, heads) and, for the volume a transfer is made for, how many sectors it holds. The
// BIOS layer takes a volume's record to find the medium it lies on (a floppy's standard format,
// which the medium must confirm) and hands back the geometry its CHS positions follow. Whoever
// knows the volume fills the record (the engine from the volume's boot sector); the layer needs
// nothing else of the volume.
#ifndef KORVANE_STDIO_DISKGEOM_H
#define KORVANE_STDIO_DISKGEOM_H

#include <cstdint>

namespace korvane {

struct tDiskGeometry {
  uint16_t SectorsPerTrack;
  uint16_t HeadsPerCylinder;
  uint32_t SectorsCount;  // the volume's sectors; 0 in a geometry the layer hands back
};

}  // namespace korvane

#endif
