// Runs the BIOS's decompressions (LZ77, Huffman, run-length, difference filters) on every
// block of the job table that the tools appended to this ROM, and reports in the mailbox
// how far it got.
#include "gba.h"

struct Job {
    u32 source;  // ROM address of the block (word-aligned)
    u32 dest;    // where it goes
    u32 call;    // the BIOS call: 0x11 to 0x18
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
            const void* source = (const void*)job->source;
            volatile void* dest = (volatile void*)job->dest;
            switch (job->call) {
                case 0x11: Lz77UnCompWram(source, dest); break;
                case 0x12: Lz77UnCompVram(source, dest); break;
                case 0x13: HuffUnComp(source, dest); break;
                case 0x14: RlUnCompWram(source, dest); break;
                case 0x15: RlUnCompVram(source, dest); break;
                case 0x16: Diff8bitUnFilterWram(source, dest); break;
                case 0x17: Diff8bitUnFilterVram(source, dest); break;
                case 0x18: Diff16bitUnFilter(source, dest); break;
                default: status = kBadCall; break;
            }
            if (status == kBadCall) break;
            mailbox[1] = i + 1;  // jobs finished
        }
    }
    mailbox[0] = status;
    for (;;) {
    }
}
