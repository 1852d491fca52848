/*
 * Builds a drive's VIA in two steps: drive_via_new allocates the chip and wires its clock and
 * interrupt callbacks, and drive_via_init later hands it the CPU's alarms, interrupt status and
 * guard. The callbacks reach the drive through owner_context, so that must hold a drive_context.
 */
#include "drive/drivevia.h"

#include "c64/chips/via.h"
#include "core/interrupt.h"
#include "drive/drive.h"
#include "drive/drivecpu.h"

namespace {

drive_context *context(via_context *via)
{
    return static_cast<drive_context *>(via->owner_context);
}

void set_int(via_context *via, int source, int value)
{
    drive_context *ctx = context(via);
    interrupt_set_irq(ctx->cpu->int_status, source, value, *ctx->clock);
}

// Uses the reload call, which takes no clock, where set_int passes the drive's current clock
// along.
void restore_int(via_context *via, int source, int value)
{
    interrupt_reload_irq(context(via)->cpu->int_status, source, value);
}

}  // namespace

via_context *drive_via_new(drive_context *ctx, void *owner_data)
{
    auto *via = new via_context;
    via_context_clear(via);
    via->interrupt_kind = INTERRUPT_LINE_IRQ;
    via->clk_ptr = ctx->clock;
    // The drive CPU stores once in a read-modify-write instruction.
    via->rmw_flag = nullptr;
    via->owner_data = owner_data;
    via->owner_context = ctx;
    via->cb.set_int = set_int;
    via->cb.restore_int = restore_int;
    return via;
}

void drive_via_init(drive_context *ctx, via_context *via)
{
    drivecpu_state *cpu = ctx->cpu;
    via_init(via, cpu->alarms, cpu->int_status, cpu->guard);
}
