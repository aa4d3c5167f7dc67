/*
 * Takes a FAT volume apart from the bytes of an image in memory, without changing them. The
 * constructor turns the boot sector into a layout and marks it usable only when its checks pass;
 * the cluster and FAT arithmetic rests on that layout. List turns a directory into entries, and an
 * entry goes on to FileClusters or Read, which both follow the FAT through Chain. List tests the
 * usable mark itself, while the chain and content functions do not, so callers look at it first.
 */
#include "shellfuzz/fatreader.h"

#include <cstring>
#include <set>

namespace shellfuzz {

namespace {

uint32_t Le16(const uint8_t* p) { return p[0] | (p[1] << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }

bool IsPowerOfTwo(uint32_t v) { return v != 0 && (v & (v - 1)) == 0; }

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// fnmatch without escapes, case folded; [...] takes ranges and a leading ! or ^.
bool Glob(const char* p, const char* s) {
  for (; *p; p++, s++) {
    // The star tries the rest of the pattern at each tail of the name, the empty one included, and
    // returns either way, so the code below never sees a star.
    if (*p == '*') {
      while (p[1] == '*') p++;
      for (const char* t = s;; t++) {
        if (Glob(p + 1, t)) return true;
        if (!*t) return false;
      }
    }
    if (!*s) return false;
    if (*p == '?') continue;
    if (*p == '[') {
      const char* q = p + 1;
      bool Negate = *q == '!' || *q == '^';
      if (Negate) q++;
      bool Hit = false;
      const char* Start = q;
      // A ] directly after the [ or its negation is a member, not the end, so "[]a]" matches "]"
      // or "a". A dash just before the closing bracket is likewise an ordinary member.
      while (*q && (*q != ']' || q == Start)) {
        if (q[1] == '-' && q[2] && q[2] != ']') {
          if (Upper(*s) >= Upper(q[0]) && Upper(*s) <= Upper(q[2])) Hit = true;
          q += 3;
        } else {
          if (Upper(*q) == Upper(*s)) Hit = true;
          q++;
        }
      }
      // Only the [ itself is consumed here; what follows it is matched as ordinary pattern text in
      // the next rounds.
      if (!*q) {  // no closing bracket: the [ is an ordinary character
        if (*s != '[') return false;
        continue;
      }
      if (Hit == Negate) return false;
      // p stops on the closing bracket, and the loop's own step moves past it.
      p = q;
      continue;
    }
    if (Upper(*p) != Upper(*s)) return false;
  }
  return !*s;
}

}  // namespace

bool ShellMatch(const std::string& Pattern, const std::string& Name) {
  if (Glob(Pattern.c_str(), Name.c_str())) return true;
  // The added dot lets "*.*" match "README", tried as "README.".
  return Name.find('.') == std::string::npos && Glob(Pattern.c_str(), (Name + ".").c_str());
}

Geometry FloppyVolumeGeometry(const uint8_t Boot[512]) {
  struct Format {
    uint32_t Sectors, SectorsPerTrack, Heads;
  };
  static const Format kFormats[] = {{320, 8, 1},  {360, 9, 1},   {640, 8, 2},   {720, 9, 2},
                                    {1440, 9, 2}, {2400, 15, 2}, {2880, 18, 2}, {5760, 36, 2}};
  // The 16-bit sector count is zero when the volume is counted in the 32-bit field.
  uint32_t Total = Le16(Boot + 19) ? Le16(Boot + 19) : Le32(Boot + 32);
  Geometry Own{Le16(Boot + 24), Le16(Boot + 26)};
  uint64_t Cylinder = uint64_t(Own.SectorsPerTrack) * Own.Heads;
  // A volume of 320 sectors gets 8 sectors and 1 head even if its boot sector says 16 and 2. With
  // an own cylinder of 36 sectors, a total of 2850 is 30 short of 2880 and still takes that row.
  for (const Format& f : kFormats)
    if (Total != 0 && Total <= f.Sectors && (Total == f.Sectors || f.Sectors - Total < Cylinder))
      return Geometry{f.SectorsPerTrack, f.Heads};
  return Own;
}

bool ToRawName(const std::string& Name, uint8_t Raw[11]) {
  std::memset(Raw, ' ', 11);
  if (Name == "." || Name == "..") {
    std::memcpy(Raw, Name.data(), Name.size());
    return true;
  }
  size_t Dot = Name.find('.');
  std::string Base = Name.substr(0, Dot), Ext = Dot == std::string::npos ? "" : Name.substr(Dot + 1);
  if (Base.empty() || Base.size() > 8 || Ext.size() > 3 || Ext.find('.') != std::string::npos) return false;
  // The cast to unsigned lets bytes from 80h up through; as signed characters they would be
  // refused as below a blank.
  for (char c : Base + Ext)
    if (uint8_t(c) <= 0x20 || std::strchr("\"*+,./:;<=>?[\\]|", c)) return false;
  for (size_t i = 0; i < Base.size(); i++) Raw[i] = uint8_t(Upper(Base[i]));
  for (size_t i = 0; i < Ext.size(); i++) Raw[8 + i] = uint8_t(Upper(Ext[i]));
  // A stored first byte of E5h marks a deleted entry, which List skips.
  if (Raw[0] == 0xE5) Raw[0] = 0x05;
  return true;
}

// The image is held by reference and must outlive the reader. Offset plus Length has to lie within
// it, because the volume's size is checked against Length alone.
Reader::Reader(const std::vector<uint8_t>& Image, uint64_t Offset, uint64_t Length)
    : Image_(Image), Offset_(Offset), Length_(Length) {
  if (Offset_ + 512 > Image_.size()) return;
  const uint8_t* b = Image_.data() + Offset_;
  if (Le16(b + 510) != 0xAA55 || Le16(b + 11) != 512) return;
  Layout& l = L_;
  l.SectorsPerCluster = b[13];
  l.ReservedSectors = Le16(b + 14);
  l.FATsCount = b[16];
  l.RootEntries = Le16(b + 17);
  l.TotalSectors = Le16(b + 19) ? Le16(b + 19) : Le32(b + 32);
  l.SectorsPerFAT = Le16(b + 22) ? Le16(b + 22) : Le32(b + 36);
  if (!IsPowerOfTwo(l.SectorsPerCluster) || l.ReservedSectors == 0 || l.FATsCount == 0 || l.SectorsPerFAT == 0 ||
      l.TotalSectors == 0)
    return;
  l.FATStart = l.ReservedSectors;
  l.RootStart = l.FATStart + l.FATsCount * l.SectorsPerFAT;
  // Rounded up to whole sectors: 224 entries take 14. With 1 reserved sector and two FATs of 9,
  // the root starts at 19 and the data at 33.
  l.RootSectors = (l.RootEntries * 32 + 511) / 512;
  l.DataStart = l.RootStart + l.RootSectors;
  if (l.DataStart >= l.TotalSectors || uint64_t(l.TotalSectors) * 512 > Length_) return;
  // A partial cluster at the end is not counted. 2880 sectors with data from 33 and one sector per
  // cluster give 2847 clusters, hence FAT12.
  l.ClustersCount = (l.TotalSectors - l.DataStart) / l.SectorsPerCluster;
  l.Type = l.ClustersCount < 4085 ? 12 : l.ClustersCount < 65525 ? 16 : 32;
  if (l.Type == 32) {
    if (l.RootEntries != 0 || Le16(b + 22) != 0) return;
    l.RootCluster = Le32(b + 44);
    l.FSInfoSector = Le16(b + 48);
  } else if (l.RootEntries == 0) {
    return;
  }
  // The FAT must hold an entry for every cluster.
  uint64_t EntryBits = l.Type == 12 ? 12 : l.Type == 16 ? 16 : 32;
  // Two entries precede that of the first data cluster, so 2847 clusters need 2849 entries: 34188
  // bits, within the 36864 of 9 sectors.
  if ((uint64_t(l.ClustersCount) + 2) * EntryBits > uint64_t(l.SectorsPerFAT) * 512 * 8) return;
  l.Usable = true;
}

const uint8_t* Reader::Sector(uint32_t LBA) const { return Image_.data() + Offset_ + uint64_t(LBA) * 512; }

uint32_t Reader::FATEntry(uint32_t n, int Copy) const {
  uint64_t Base = (uint64_t(L_.FATStart) + uint64_t(Copy) * L_.SectorsPerFAT) * 512;
  const uint8_t* f = Image_.data() + Offset_ + Base;
  if (L_.Type == 12) {
    // Two FAT12 entries share three bytes: entry 2 is the low 12 bits of the word at byte 3, entry
    // 3 the high 12 bits of the word at byte 4.
    uint32_t v = Le16(f + n + n / 2);
    return n & 1 ? v >> 4 : v & 0xFFF;
  }
  if (L_.Type == 16) return Le16(f + n * 2);
  return Le32(f + n * 4) & 0x0FFFFFFF;
}

uint64_t Reader::ClusterOffset(uint32_t n) const {
  // Data clusters are numbered from 2; a smaller number would wrap around.
  return (uint64_t(L_.DataStart) + uint64_t(n - 2) * L_.SectorsPerCluster) * 512;
}

bool Reader::Chain(uint32_t First, uint32_t Limit, std::vector<uint32_t>* pClusters) const {
  pClusters->clear();
  uint32_t EndMark = L_.Type == 12 ? 0xFF8 : L_.Type == 16 ? 0xFFF8 : 0x0FFFFFF8;
  std::set<uint32_t> Seen;
  uint32_t c = First;
  while (Limit == 0 || pClusters->size() < Limit) {
    // The range test comes before the FAT lookup, and a cluster met twice ends a loop. Clusters
    // gathered before a failure stay in the list.
    if (!IsDataCluster(c) || !Seen.insert(c).second) return false;
    pClusters->push_back(c);
    uint32_t Next = FATEntry(c);
    // The cluster a file's size ends on must end the chain or lead on: a free, bad or reserved
    // entry there gives the cluster to no file.
    if (Limit != 0 && pClusters->size() == Limit) return Next >= EndMark || IsDataCluster(Next);
    if (Next >= EndMark) return Limit == 0;
    c = Next;
  }
  return true;
}

Listing Reader::List(uint32_t DirCluster) const {
  Listing Out;
  if (!L_.Usable) {
    Out.Damaged = true;
    return Out;
  }
  std::vector<const uint8_t*> Sectors;
  if (DirCluster == 0 && L_.Type != 32) {
    for (uint32_t i = 0; i < L_.RootSectors; i++) Sectors.push_back(Sector(L_.RootStart + i));
  } else {
    std::vector<uint32_t> Clusters;
    // The clusters reached before a break are still listed.
    Out.Damaged = !Chain(DirCluster == 0 ? L_.RootCluster : DirCluster, 0, &Clusters);
    for (uint32_t c : Clusters)
      for (uint32_t i = 0; i < L_.SectorsPerCluster; i++)
        Sectors.push_back(Image_.data() + Offset_ + ClusterOffset(c) + i * 512);
  }
  for (const uint8_t* s : Sectors) {
    for (int i = 0; i < 16; i++) {
      const uint8_t* e = s + i * 32;
      // A never-used entry ends the whole directory, not just this sector.
      if (e[0] == 0x00) return Out;
      if (e[0] == 0xE5 || (e[11] & 0x3F) == 0x0F) continue;
      Entry x;
      std::memcpy(x.Raw, e, 11);
      x.Attribute = e[11];
      x.Time = uint16_t(Le16(e + 22));
      x.Date = uint16_t(Le16(e + 24));
      x.FirstCluster = Le16(e + 26) | (L_.Type == 32 ? Le16(e + 20) << 16 : 0);
      x.Size = Le32(e + 28);
      // Only trailing blanks are padding: a blank inside a field is part of the name.
      int NameEnd = 8, ExtEnd = 11;
      while (NameEnd > 0 && e[NameEnd - 1] == ' ') NameEnd--;
      while (ExtEnd > 8 && e[ExtEnd - 1] == ' ') ExtEnd--;
      for (int k = 0; k < NameEnd; k++) x.Name += char(k == 0 && e[k] == 0x05 ? 0xE5 : e[k]);
      if (ExtEnd > 8) x.Name += '.';
      for (int k = 8; k < ExtEnd; k++) x.Name += char(e[k]);
      Out.Entries.push_back(x);
    }
  }
  return Out;
}

bool Reader::FileClusters(const Entry& File, std::vector<uint32_t>* pClusters) const {
  pClusters->clear();
  // An empty file must not reach Chain, where a limit of 0 means following to the end mark.
  if (File.Size == 0) return true;
  uint32_t ClusterBytes = L_.SectorsPerCluster * 512;
  // 1500 bytes in clusters of 1024 need 2. The sum is 64-bit because a size near 4 GB would
  // overflow 32 bits.
  return Chain(File.FirstCluster, uint32_t((uint64_t(File.Size) + ClusterBytes - 1) / ClusterBytes), pClusters);
}

Content Reader::Read(const Entry& File) const {
  Content Out;
  if (File.Size == 0) return Out;
  uint32_t ClusterBytes = L_.SectorsPerCluster * 512;
  std::vector<uint32_t> Clusters;
  Out.Damaged = !FileClusters(File, &Clusters);
  for (uint32_t c : Clusters) {
    // The last cluster gives only what the size still asks for: 1024 and then 476 of 1500 bytes.
    size_t Take = std::min<uint64_t>(ClusterBytes, File.Size - Out.Bytes.size());
    const uint8_t* p = Image_.data() + Offset_ + ClusterOffset(c);
    Out.Bytes.append(reinterpret_cast<const char*>(p), Take);
  }
  return Out;
}

// Stored names are compared without regard to ASCII case: one stored in lower case by another
// system is found by its name typed in any case.
static bool SameNameAsciiCaseAside(const uint8_t* a, const uint8_t* b) {
  auto Up = [](uint8_t c) { return c >= 'a' && c <= 'z' ? uint8_t(c - 'a' + 'A') : c; };
  for (int i = 0; i < 11; i++)
    if (Up(a[i]) != Up(b[i])) return false;
  return true;
}

bool Reader::Find(uint32_t DirCluster, const std::string& Name, Entry* pFound) const {
  uint8_t Raw[11];
  // A name ToRawName refuses, such as one with an inner blank, is not found even if stored.
  if (!ToRawName(Name, Raw)) return false;
  for (const Entry& e : List(DirCluster).Entries) {
    if (e.IsLabel() || !SameNameAsciiCaseAside(e.Raw, Raw)) continue;
    *pFound = e;
    return true;
  }
  return false;
}

uint32_t Reader::FreeClusters() const {
  uint32_t n = 0;
  for (uint32_t c = 2; c < L_.ClustersCount + 2; c++)
    if (FATEntry(c) == 0) n++;
  return n;
}

}  // namespace shellfuzz
