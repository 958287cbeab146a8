// Runs the BIOS's LZ77 decompression on every block of the job table that the tools
// appended to this ROM, and reports in the mailbox how far it got.
#include "gba.h"

struct Job {
    u32 source;  // ROM address of the block (word-aligned)
    u32 dest;    // where it goes
    u32 call;    // 0x11: LZ77UnCompWram, 0x12: LZ77UnCompVram
};

struct JobTable {
    u32 magic;
    u32 count;
    struct Job jobs[];
};

enum {
    kJobMagic = 0x53424F4A,      // "JOBS"
    kDone = 0x454E4F44,          // "DONE": every job ran
    kNoTable = 0x454E4F4E,       // "NONE": no job table after the ROM
    kBadCall = 0x4C4C4143,       // "CALL": a job names no known call; mailbox[1] says which
};

extern const struct JobTable* const gJobTable;
extern volatile u32 __mailbox[];

int main(void) {
    volatile u32* mailbox = __mailbox;
    mailbox[0] = 0;
    mailbox[1] = 0;
    const struct JobTable* table = gJobTable;
    u32 status = kDone;
    if (table->magic != kJobMagic) {
        status = kNoTable;
    } else {
        for (u32 i = 0; i < table->count; ++i) {
            const struct Job* job = &table->jobs[i];
            if (job->call == 0x11) {
                Lz77UnCompWram((const void*)job->source, (volatile void*)job->dest);
            } else if (job->call == 0x12) {
                Lz77UnCompVram((const void*)job->source, (volatile void*)job->dest);
            } else {
                status = kBadCall;
                break;
            }
            mailbox[1] = i + 1;  // jobs finished
        }
    }
    mailbox[0] = status;
    for (;;) {
    }
}
