// The virtual PC's DOS services for the hosted path: int 21h function 0Dh (disk reset: the
// images are synced) and 4Ch (terminate with the code in AL).
#include <cstdlib>

#include "vpcint.h"

namespace korvane {

void vpc_Int21(REGS& r) {
  switch (r.h.ah) {
    case 0x0D: vpc_SyncImages(); return;
    case 0x4C: vpc_Shutdown(); std::exit(r.h.al);
    default: vpc_FailWith(r, 0x01); return;
  }
}

}  // namespace korvane
