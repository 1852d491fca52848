// The ethernet cartridge: a CS8900A in I/O-1, its 16-byte I/O window and
// its 4 KB PacketPage as far as the C64's network programs use them. Frames
// go to and come from a host adapter through the packet-capture back end.
// In RR-Net mode the window sits behind a Retro Replay: registers 0 and 1
// are out of reach and every other register number is XORed with 8.
#include "c64/cart/tfe.h"

#include <cstdlib>
#include <cstring>

#include "c64/cart/cartridge.h"
#include "core/cmdline.h"
#include "core/crc32.h"
#include "core/lib.h"
#include "core/log.h"
#include "core/resources.h"
#include "core/util.h"
#include "services/tfearch.h"

namespace {

// Emulates the ethernet chip as two byte arrays: a 16-byte register window and a 4 KB page of chip
// memory, which programs reach directly or through a pointer and data register pair. tfe_read and
// tfe_store first remap the register number, then move bytes, and the side-effect functions act on
// the page address touched. Writing a command, a length and then the data bytes sends a frame;
// reading the receive event polls the back end and leaves a frame in the page for the data port to
// hand out. The settings switch the chip on and off, and the buffers exist only in between. An
// activation made before tfe_init is remembered and carried out there.
constexpr unsigned WINDOW_SIZE = 16;
constexpr unsigned PAGE_SIZE = 4096;
constexpr int MAX_FRAME = 1518;

// The I/O window's registers.
enum : uint16_t {
    // Each name is the number of a register's low byte; the high byte is the next, odd number.
    REG_RXTX_DATA = 0,
    REG_RXTX_DATA2 = 2,
    REG_TXCMD = 4,
    REG_TXLENGTH = 6,
    REG_ISQ = 8,
    REG_PP_POINTER = 10,
    REG_PP_DATA = 12,
    REG_PP_DATA2 = 14,
};

// PacketPage addresses.
enum : uint16_t {
    PP_RXCFG = 0x0102,
    PP_RXCTL = 0x0104,
    PP_TXCMD_COPY = 0x0108,
    PP_ISQ = 0x0120,
    PP_RXEVENT = 0x0124,
    PP_BUSST = 0x0138,
    PP_TXCMD = 0x0144,
    PP_TXLENGTH = 0x0146,
    PP_HASH = 0x0150,  // 8 bytes
    PP_MAC = 0x0158,   // 6 bytes
    PP_RXSTATUS = 0x0400,
    PP_RXLENGTH = 0x0402,
    // The two frame areas do not overlap: a received frame of 1518 bytes ends before 0x09F2, and a
    // transmitted one of that size, from 0x0A00, ends before 0x0FEE, inside the page.
    PP_RX_FRAME = 0x0404,
    PP_TX_FRAME = 0x0A00,
};

// Masks for whole words as page_word builds them. RXEVENT_NONE equals the reset value of the
// receive event register, and poll_receiver adds the event bits to it.
enum : uint16_t {
    RXCFG_SKIP = 0x0040,
    RXCTL_BROADCAST = 0x0800,
    RXCTL_INDIVIDUAL = 0x0400,
    RXCTL_MULTICAST = 0x0200,
    RXCTL_BIT8 = 0x0100,
    RXCTL_PROMISCUOUS = 0x0080,
    RXCTL_HASHED_INDIVIDUAL = 0x0040,
    TXCMD_FORCE = 0x0100,
    TXCMD_ONE_COLLISION = 0x0200,
    TXCMD_INHIBIT_CRC = 0x1000,
    TXCMD_PAD_DISABLE = 0x2000,
    BUSST_TX_BID_ERROR = 0x0080,
    BUSST_RDY4TXNOW = 0x0100,
    RXEVENT_NONE = 0x0004,
    RXEVENT_HASHED = 0x0040,
    RXEVENT_OK = 0x0100,
    RXEVENT_MULTICAST = 0x0200,
    RXEVENT_INDIVIDUAL = 0x0400,
    RXEVENT_BROADCAST = 0x0800,
    RXEVENT_CRC_ERROR = 0x1000,
    RXEVENT_RUNT = 0x2000,
    RXEVENT_EXTRA_DATA = 0x4000,
};

// One word that tfe_reset writes after zeroing the page; addresses missing from the table
// therefore start as 0.
struct reset_value {
    uint16_t address;
    uint16_t value;
};

// Each register's low six bits hold its register number.
constexpr reset_value reset_values[] = {
    {0x0000, 0x630E}, {0x0002, 0x0700}, {0x0020, 0x0300}, {0x0022, 0x0004}, {0x0024, 0x0003},
    {0x0102, 0x0003}, {0x0104, 0x0005}, {0x0106, 0x0007}, {0x0108, 0x0009}, {0x010A, 0x000B},
    {0x0112, 0x0013}, {0x0114, 0x0015}, {0x0116, 0x0017}, {0x0118, 0x0019}, {0x0120, 0x0000},
    {0x0124, 0x0004}, {0x0128, 0x0008}, {0x012C, 0x000C}, {0x0130, 0x0010}, {0x0132, 0x0012},
    {0x0134, 0x0014}, {0x0136, 0x0016}, {0x0138, 0x0018}, {0x013C, 0x001C},
};

// Held from a successful activate until the cartridge is switched off, also while the activation
// is still pending. bring_up does not remove it on failure, so its callers must.
const cartridge_export claim = {"TFE", 1, 0, 0, 0};

// The chip's whole state apart from the settings. tfe_shutdown replaces it with a fresh one, so a
// new field needs a default that is right before tfe_init.
struct tfe_state {
    uint8_t *window = nullptr;  // WINDOW_SIZE bytes while the chip exists
    uint8_t *page = nullptr;    // PAGE_SIZE bytes
    // Where the next receive-data read takes its word.
    unsigned rx_pos = PP_RXSTATUS;
    // Transmit bytes collected since the frame started; those past the page
    // are counted only.
    unsigned tx_count = 0;
    // Set by a command store and cleared at the frame's last byte; it decides whether a new
    // command is logged as an early abort.
    bool tx_in_progress = false;
    // Set once the length's low byte has been read, so that the next low read moves on to the
    // frame's first word.
    bool rx_oneshot = false;
    // Receive filter, from RxCTL.
    bool accept_broadcast = false;
    bool accept_individual = false;
    bool accept_multicast = false;
    // Passed on to the back end; classify does not look at it.
    bool bit8 = false;
    bool promiscuous = false;
    bool accept_hashed_individual = false;
    // The address and the hash mask below are copies of page bytes, updated by write_side_effects
    // byte by byte. classify reads these copies and not the page.
    uint8_t mac[6] = {};
    uint32_t hash_mask[2] = {};
    bool initialised = false;         // tfe_init has run
    bool pending_activation = false;  // switched on before tfe_init
    log_channel log = LOG_DEFAULT;
};

tfe_state tfe;

int tfe_active;            // "ETHERNET_ACTIVE"
int tfe_as_rr;             // "ETHERNET_AS_RR"
int tfe_unavailable;       // "ETHERNET_DISABLED"
char *tfe_interface_name;  // "ETHERNET_INTERFACE"

[[noreturn]] void assertion_failed(const char *what)
{
    log_print_error(LOG_DEFAULT, "TFE: assertion failed: %s", what);
    std::abort();
}

// Unlike the standard assert, this stays active in every build and ends the program when the
// condition fails.
void check(bool condition, const char *what)
{
    if (!condition) {
        assertion_failed(what);
    }
}

// Words lie in the page low byte first. The limit keeps address + 1 inside the page: 0x0FFE is the
// last address accepted.
uint16_t page_word(unsigned address)
{
    check(address < PAGE_SIZE - 1 && (address & 1) == 0, "an even address inside the PacketPage");
    return static_cast<uint16_t>(tfe.page[address] | tfe.page[address + 1] << 8);
}

void set_page_word(unsigned address, uint16_t value)
{
    check(address < PAGE_SIZE - 1 && (address & 1) == 0, "an even address inside the PacketPage");
    tfe.page[address] = static_cast<uint8_t>(value);
    tfe.page[address + 1] = static_cast<uint8_t>(value >> 8);
}

unsigned pointer() { return (tfe.window[REG_PP_POINTER] | tfe.window[REG_PP_POINTER + 1] << 8); }

// Drops the pointer's top four bits, so 0x3124 reaches 0x0124. tfe_store keeps the pointer even,
// which makes the result valid for page_word.
unsigned pp_address() { return pointer() & 0xFFF; }

// Without TXCMD_INHIBIT_CRC, four bytes of the 1518 are left for the checksum. So 1514 passes with
// any command, 1516 needs the bit set and 1519 fails either way. Very short lengths pass here and
// are turned down in transmit_byte.
bool acceptable_length(unsigned length, uint16_t txcmd)
{
    return length <= MAX_FRAME && (length <= 1514 || (txcmd & TXCMD_INHIBIT_CRC));
}

void allocate()
{
    tfe.window = static_cast<uint8_t *>(mem_alloc_zeroed(WINDOW_SIZE, 1));
    tfe.page = static_cast<uint8_t *>(mem_alloc_zeroed(PAGE_SIZE, 1));
}

// The pointers must go back to null: a null page is how tfe_reset, tfe_is_enabled and the setters
// know that there is no chip.
void release()
{
    mem_free(tfe.window);
    mem_free(tfe.page);
    tfe.window = nullptr;
    tfe.page = nullptr;
}

// Opens the back end on the interface: the chip exists and is reset, or it
// is freed again and the cartridge is unavailable.
bool bring_up()
{
    // The buffers must exist before tfe_reset, which returns without doing anything while the page
    // is null.
    allocate();
    if (!tfearch_activate(tfe_interface_name)) {
        release();
        tfe_active = 0;
        tfe_unavailable = 1;
        return false;
    }
    tfe_reset();
    return true;
}

// Reports success without doing anything when the cartridge is unavailable or already on, so a
// result of 0 does not prove that the chip exists. The claim comes first, so that a refused claim
// leaves the state untouched.
int activate()
{
    if (tfe_unavailable || tfe_active) {
        return 0;
    }
    if (cartridge_export_add(&claim) < 0) {
        return -1;
    }
    tfe_active = 1;
    // Before tfe_init the back end has not been started. The setting already reads 1, but the chip
    // is created later, by tfe_init.
    if (!tfe.initialised) {
        tfe.pending_activation = true;
        return 0;
    }
    if (!bring_up()) {
        cartridge_export_remove(&claim);
        return -1;
    }
    return 0;
}

void deactivate()
{
    if (!tfe_active) {
        return;
    }
    tfe_active = 0;
    cartridge_export_remove(&claim);
    // A pending activation has opened no adapter and allocated no buffers, so dropping the flag
    // and the claim is enough.
    if (tfe.pending_activation) {
        tfe.pending_activation = false;
        return;
    }
    tfearch_deactivate();
    release();
}

int set_active(int value, int)
{
    if (value) {
        return activate();
    }
    deactivate();
    return 0;
}

// The flag reports what the back end allows; a setting cannot change it.
int set_disabled(int, int) { return 0; }

// Switching this mode on also switches the cartridge on; switching it off leaves the cartridge
// active and its registers as they are.
int set_as_rr(int value, int)
{
    if (tfe_unavailable) {
        return 0;
    }
    if (!value) {
        tfe_as_rr = 0;
        return 0;
    }
    tfe_as_rr = 1;
    if (activate() < 0) {
        return -1;
    }
    // The page is still null when the activation is pending. A chip that was already running is
    // reset, because its register numbers have just changed meaning.
    if (tfe.page != nullptr) {
        tfe_reset();
    }
    return 0;
}

// Null counts as an empty name. An unchanged name returns early, which spares a running chip from
// being closed and reset.
int set_interface(const char *value, int)
{
    const char *name = value != nullptr ? value : "";
    if (tfe_interface_name != nullptr && std::strcmp(tfe_interface_name, name) == 0) {
        return 0;
    }
    str_assign_copy(&tfe_interface_name, name);
    // The adapter is opened by name, so a running chip is torn down and built again; its registers
    // and any half-sent frame are lost. The new name has to be stored first because bring_up reads
    // it.
    if (tfe_active && tfe.page != nullptr) {
        tfearch_deactivate();
        release();
        if (!bring_up()) {
            cartridge_export_remove(&claim);
            return -1;
        }
    }
    return 0;
}

const resource_declaration keys[] = {
    resource_int("ETHERNET_DISABLED", 0, &tfe_unavailable, set_disabled),
    resource_int("ETHERNET_ACTIVE", 0, &tfe_active, set_active),
    resource_int("ETHERNET_AS_RR", 0, &tfe_as_rr, set_as_rr),
    resource_string("ETHERNET_INTERFACE", "", &tfe_interface_name, set_interface),
    RESOURCE_END,
};

const cmdline_option options[] = {
    cmdline_set("-tfe", "ETHERNET_ACTIVE", 1, "Enable the TFE (\"the final ethernet\") unit"),
    cmdline_set("+tfe", "ETHERNET_ACTIVE", 0, "Disable the TFE (\"the final ethernet\") unit"),
    CMDLINE_END,
};

// Runs at reset and after each byte stored to RxCTL, and keeps the flags used by classify in step
// with the back end. The reset word 0x0005 has none of these bits set, so the filter starts out
// accepting nothing.
void apply_receive_control(uint16_t rxctl)
{
    tfe.accept_broadcast = rxctl & RXCTL_BROADCAST;
    tfe.accept_individual = rxctl & RXCTL_INDIVIDUAL;
    tfe.accept_multicast = rxctl & RXCTL_MULTICAST;
    tfe.bit8 = rxctl & RXCTL_BIT8;
    tfe.promiscuous = rxctl & RXCTL_PROMISCUOUS;
    tfe.accept_hashed_individual = rxctl & RXCTL_HASHED_INDIVIDUAL;
    tfearch_set_receive_filter(tfe.accept_broadcast, tfe.accept_individual, tfe.accept_multicast,
                               tfe.bit8, tfe.promiscuous, tfe.accept_hashed_individual);
}

// Takes one byte from either half of the data port, in the order of the stores, and sends the
// frame when the count reaches the length in the page. The count starts again at a command store,
// not at a length store.
void transmit_byte(uint8_t value)
{
    const unsigned position = PP_TX_FRAME + tfe.tx_count;
    // The page has room for 1536 bytes from here. Later bytes are still counted, so a frame with a
    // length of 2000 ends after 2000 stores and is then refused instead of writing past the page.
    if (position < PAGE_SIZE) {
        tfe.page[position] = value;
    }
    tfe.tx_count++;
    const unsigned length = page_word(PP_TXLENGTH);
    if (tfe.tx_count < length) {
        return;
    }
    const uint16_t txcmd = page_word(PP_TXCMD);
    if (!acceptable_length(length, txcmd) || length <= 3) {
        log_print_message(tfe.log, "WARNING! Should send %u octets: Not allowed, thus ignoring!",
                          length);
    } else {
        // Both answers to the last length store are withdrawn; the ready bit comes back with the
        // next acceptable length.
        set_page_word(PP_BUSST, page_word(PP_BUSST) & ~(BUSST_TX_BID_ERROR | BUSST_RDY4TXNOW));
        tfearch_transmit((txcmd & TXCMD_FORCE) != 0, (txcmd & TXCMD_ONE_COLLISION) != 0,
                         (txcmd & TXCMD_INHIBIT_CRC) != 0, (txcmd & TXCMD_PAD_DISABLE) != 0,
                         static_cast<int>(length), tfe.page + PP_TX_FRAME);
    }
    tfe.tx_count = 0;
    tfe.tx_in_progress = false;
}

// A frame's destination against the filter: whether it is taken, and how
// it is classified for its status word.
struct frame_class {
    bool accepted = false;
    bool individual = false;
    bool broadcast = false;
    bool multicast = false;
    bool hashed = false;
    unsigned hash_index = 0;
};

// Tests the chip's own address first, then broadcast, then the hash filter, and the first match
// decides the class. Promiscuous mode accepts a frame in each case but does not change its class.
frame_class classify(const uint8_t *destination)
{
    frame_class c;
    static constexpr uint8_t broadcast[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    if (std::memcmp(destination, tfe.mac, 6) == 0) {
        c.individual = true;
        c.accepted = tfe.accept_individual || tfe.promiscuous;
        return c;
    }
    if (std::memcmp(destination, broadcast, 6) == 0) {
        c.broadcast = true;
        c.accepted = tfe.accept_broadcast || tfe.promiscuous;
        return c;
    }
    // The top six bits of the inverted checksum give an index from 0 to 63, which selects one bit
    // of the two mask words: index 37 is bit 5 of word 1.
    const unsigned index = (~crc32_buffer(destination, 6)) >> 26;
    check(index < 64, "a hash index below 64");
    // An address outside the hash filter gets no class, not even multicast, and passes in
    // promiscuous mode alone.
    if (!(tfe.hash_mask[index >> 5] >> (index & 31) & 1)) {
        c.accepted = tfe.promiscuous;
        return c;
    }
    c.hashed = true;
    c.hash_index = index;
    // The lowest bit of an ethernet address's first byte marks a group address.
    if (destination[0] & 1) {
        c.multicast = true;
        c.accepted = tfe.accept_multicast || tfe.promiscuous;
    } else {
        c.accepted = tfe.accept_hashed_individual || tfe.promiscuous;
    }
    return c;
}

// The receiver's poll at a read of RxEvent: the next frame the filter
// takes, its status word as the result.
uint16_t poll_receiver()
{
    // Cleared before each try, so that a short frame is not followed by bytes of one rejected
    // earlier.
    uint8_t buffer[MAX_FRAME];
    for (;;) {
        std::memset(buffer, 0, sizeof buffer);
        int length = MAX_FRAME;
        int hashed = 0, hash_index = 0, rx_ok = 0, correct_mac = 0, broadcast = 0, crc_error = 0;
        if (!tfearch_receive(buffer, &length, &hashed, &hash_index, &rx_ok, &correct_mac,
                             &broadcast, &crc_error)) {
            return RXEVENT_NONE;
        }
        check(length >= 0 && (length & 1) == 0, "an even frame length");
        frame_class c;
        // When the back end has already matched the frame, its verdict is used and the filter
        // flags are not consulted. Otherwise classify decides, and a rejected frame is dropped and
        // the next one fetched.
        if (!hashed && !correct_mac && !broadcast) {
            c = classify(buffer);
            if (!c.accepted) {
                continue;
            }
        } else {
            c.hashed = hashed != 0;
            c.hash_index = static_cast<unsigned>(hash_index);
            c.individual = correct_mac != 0;
            c.broadcast = broadcast != 0;
            c.multicast = c.hashed && (buffer[0] & 1);
        }
        uint16_t status = RXEVENT_NONE;
        if (rx_ok) {
            status |= RXEVENT_OK;
        }
        if (c.multicast) {
            status |= RXEVENT_MULTICAST;
        }
        if (c.hashed && !c.multicast) {
            status |= RXEVENT_HASHED;
        }
        // For a good hashed frame the index fills bits 9 to 14, the place of the individual,
        // broadcast, checksum, runt and extra-data bits, so those are set in the other branch. An
        // individual address with index 5 gives 0x0144 + 0x0A00 = 0x0B44.
        if (rx_ok && c.hashed) {
            check(c.hash_index < 64, "a hash index below 64");
            status = static_cast<uint16_t>(status + (c.hash_index << 9));
        } else {
            if (c.individual) {
                status |= RXEVENT_INDIVIDUAL;
            }
            if (c.broadcast) {
                status |= RXEVENT_BROADCAST;
            }
            if (crc_error) {
                status |= RXEVENT_CRC_ERROR;
            }
            if (length < 64) {
                status |= RXEVENT_RUNT;
            }
            if (length > MAX_FRAME) {
                status |= RXEVENT_EXTRA_DATA;
                length = MAX_FRAME;
            }
        }
        // A new good frame overwrites the previous one and rewinds the data port, even if the
        // program had not read the old frame to its end. A bad frame yields its status alone and
        // leaves the stored frame and the read position as they were.
        if (rx_ok) {
            std::memcpy(tfe.page + PP_RX_FRAME, buffer, static_cast<size_t>(length));
            set_page_word(PP_RXLENGTH, static_cast<uint16_t>(length));
            tfe.rx_pos = PP_RXSTATUS;
        }
        return status;
    }
}

// Must run before the caller fetches the word, so that a read of RxEvent returns the event just
// polled. Reads of the two transmit registers are logged, but still return what the page holds.
void read_side_effects(unsigned address, bool odd)
{
    switch (address) {
    case PP_RXEVENT:
        // A word read of RxEvent takes its low byte first: that read polls,
        // so the high byte reads the same event.
        if (!odd) {
            const uint16_t event = poll_receiver();
            // The status goes to two places: RxEvent for the program that polls, and the word that
            // the data port hands out ahead of the length.
            set_page_word(PP_RXSTATUS, event);
            set_page_word(PP_RXEVENT, event);
        }
        break;
    case PP_TXCMD:
        log_print_message(tfe.log, "WARNING! Read write-only register TFE_PP_ADDR_TXCMD: IGNORED");
        break;
    case PP_TXLENGTH:
        log_print_message(tfe.log,
                          "WARNING! Read write-only register TFE_PP_ADDR_TXLENGTH: IGNORED");
        break;
    default:
        break;
    }
}

// Runs after the byte is in the page, once for each byte stored. The address is that of the even
// word, and odd tells which half was written.
void write_side_effects(unsigned address, bool odd)
{
    const unsigned byte_address = address + (odd ? 1 : 0);
    if (byte_address >= PP_HASH && byte_address < PP_HASH + 8) {
        const unsigned i = byte_address - PP_HASH;
        const uint32_t shift = (i & 3) * 8;
        // Replaces one byte of the mask. A store to 0x0155 is byte 5, which is word 1 shifted by
        // 8, and so covers hash indexes 40 to 47.
        tfe.hash_mask[i >> 2] = (tfe.hash_mask[i >> 2] & ~(0xFFu << shift)) |
                                static_cast<uint32_t>(tfe.page[byte_address]) << shift;
        tfearch_set_hashfilter(tfe.hash_mask);
        return;
    }
    if (byte_address >= PP_MAC && byte_address < PP_MAC + 6) {
        tfe.mac[byte_address - PP_MAC] = tfe.page[byte_address];
        tfearch_set_mac(tfe.mac);
        return;
    }
    switch (address) {
    case PP_RXCFG:
        // The skip bit acts as a command and does not stay set in the register.
        set_page_word(PP_RXCFG, page_word(PP_RXCFG) & ~RXCFG_SKIP);
        break;
    case PP_RXCTL:
        apply_receive_control(page_word(PP_RXCTL));
        break;
    case PP_RXEVENT:
        log_print_message(tfe.log,
                          "WARNING! Written read-only register TFE_PP_ADDR_SE_RXEVENT: IGNORED");
        break;
    case PP_BUSST:
        log_print_message(tfe.log,
                          "WARNING! Written read-only register TFE_PP_ADDR_SE_BUSST: IGNORED");
        break;
    case PP_TXCMD:
        set_page_word(PP_TXCMD_COPY, page_word(PP_TXCMD));
        // A command arrives as two byte stores, and the first already sets the flag. Testing at
        // the even byte alone keeps the second half from being logged as an abort.
        if (!odd && tfe.tx_in_progress) {
            log_print_message(tfe.log, "WARNING! Early abort of transmitted frame");
        }
        tfe.tx_in_progress = true;
        tfe.tx_count = 0;
        break;
    case PP_TXLENGTH: {
        uint16_t busst = page_word(PP_BUSST);
        // Evaluated after each half of the length, so the first store is judged together with the
        // old other half; the bits are final after the second. The command must be stored earlier,
        // since it decides whether lengths above 1514 pass.
        if (acceptable_length(page_word(PP_TXLENGTH), page_word(PP_TXCMD))) {
            busst = static_cast<uint16_t>((busst & ~BUSST_TX_BID_ERROR) | BUSST_RDY4TXNOW);
        } else {
            busst = static_cast<uint16_t>((busst | BUSST_TX_BID_ERROR) & ~BUSST_RDY4TXNOW);
        }
        set_page_word(PP_BUSST, busst);
        break;
    }
    default:
        break;
    }
}

// The receive-data port: the status word, the length, then the frame, a
// word each time the port's reads move on.
uint8_t read_receive_data(uint16_t reg)
{
    const bool high = reg & 1;
    // With a length of 64 the end is 0x0444. The low read that loads the last word moves the
    // position there, so the following high read lands in the branch below, which still returns
    // that word's high byte and rewinds the port.
    const unsigned end = PP_RX_FRAME + page_word(PP_RXLENGTH);
    // RxLength is writable through the PacketPage port: the frame also ends
    // at the page's end.
    if (tfe.rx_pos >= end || tfe.rx_pos >= PAGE_SIZE) {
        tfe.rx_pos = PP_RXSTATUS;
        tfe.rx_oneshot = false;
        return tfe.window[reg];
    }
    bool advance = false;
    switch (tfe.rx_pos) {
    case PP_RXSTATUS:
        // Status and length are read high byte first: the high read loads the word into the
        // window, and the low read that follows takes its other half from there.
        advance = high;
        if (advance) {
            tfe.rx_oneshot = false;
        }
        break;
    case PP_RXLENGTH:
        advance = high;
        break;
    case PP_RX_FRAME:
        // The first low read here still belongs to the length word, so it returns the window
        // unchanged and sets the flag. The second one loads the frame's first word.
        if (!high) {
            advance = tfe.rx_oneshot;
            tfe.rx_oneshot = true;
        }
        break;
    default:
        // Inside the frame the order is reversed: the low read loads the next word and the high
        // read returns its other half.
        advance = !high;
        break;
    }
    if (advance) {
        const uint16_t word = page_word(tfe.rx_pos);
        tfe.window[REG_RXTX_DATA] = static_cast<uint8_t>(word);
        tfe.window[REG_RXTX_DATA + 1] = static_cast<uint8_t>(word >> 8);
        tfe.rx_pos += 2;
    }
    return tfe.window[reg];
}

// RR-Net moves the window: registers 0 and 1 are out of reach (false).
bool map_register(uint16_t &reg, bool reading)
{
    // Tested in both modes, so callers must first reduce a mirrored address to a register number
    // from 0 to 15.
    check(reg < WINDOW_SIZE, "a register number below 16");
    if (!tfe_as_rr) {
        return true;
    }
    if (reg < 2) {
        log_print_message(tfe.log, reading
                                       ? "Reading RR-Net address $DE00 or $DE01 - no valid result!"
                                       : "Writing RR-Net address $DE00 or $DE01 - Ignoring!");
        return false;
    }
    // The exchange is symmetric: 8 becomes the data port 0, 4 becomes the page data port 12, and 2
    // becomes the pointer 10. Registers 0 and 1 would have become 8 and 9, so the window's ISQ
    // register cannot be reached in this mode.
    reg ^= 8;
    return true;
}

}  // namespace

int tfe_resources_init()
{
    str_assign_copy(&tfe_interface_name, nullptr);
    tfe_active = tfe_as_rr = tfe_unavailable = 0;
    return resource_register_table(keys);
}

int tfe_cmdline_options_init() { return cmdline_register_table(options); }

void tfe_resources_shutdown() { str_assign_copy(&tfe_interface_name, nullptr); }

void tfe_init()
{
    tfe.log = log_open_channel("TFE");
    tfe.initialised = true;
    // The flag is cleared before bring_up because deactivate takes a set flag to mean that there
    // is nothing to close or free.
    const bool pending = tfe.pending_activation;
    tfe.pending_activation = false;
    if (!tfearch_init()) {
        tfe_unavailable = 1;
        // The setting may already be on from a pending activation, so it is taken back together
        // with its claim.
        if (tfe_active) {
            tfe_active = 0;
            cartridge_export_remove(&claim);
        }
        return;
    }
    if (pending && !bring_up()) {
        cartridge_export_remove(&claim);
    }
}

// Called by bring_up for a new chip and again for a running one; the settings and the open adapter
// are kept.
void tfe_reset()
{
    if (tfe.page == nullptr) {
        return;
    }
    std::memset(tfe.window, 0, WINDOW_SIZE);
    std::memset(tfe.page, 0, PAGE_SIZE);
    // Must follow the clearing of the page and come before apply_receive_control, which takes the
    // filter from the RxCTL word written here.
    for (const reset_value &r : reset_values) {
        set_page_word(r.address, r.value);
    }
    tfe.rx_pos = PP_RXSTATUS;
    tfe.tx_count = 0;
    tfe.tx_in_progress = false;
    tfe.rx_oneshot = false;
    apply_receive_control(page_word(PP_RXCTL));
    std::memset(tfe.mac, 0, sizeof tfe.mac);
    tfe.hash_mask[0] = tfe.hash_mask[1] = 0;
    tfearch_post_reset();
}

void tfe_shutdown()
{
    // Deactivating comes first, because the assignment below would otherwise lose the pointers to
    // the buffers. The log channel is carried over, and the settings live outside this state.
    if (tfe_active) {
        deactivate();
    }
    const log_channel log = tfe.log;
    tfe = {};
    tfe.log = log;
}

// Gives 0 while an activation is pending, although the setting already reads 1.
int tfe_is_enabled() { return tfe_active && tfe.page != nullptr; }

// The chip must exist, since window and page are used directly. Unsupported and write-only
// registers log a warning and return the window's byte.
uint8_t tfe_read(uint16_t reg)
{
    if (!map_register(reg, true)) {
        return 0;
    }
    switch (reg) {
    case REG_RXTX_DATA:
    case REG_RXTX_DATA + 1:
        return read_receive_data(reg);
    case REG_RXTX_DATA2:
    case REG_RXTX_DATA2 + 1:
    case REG_PP_DATA2:
    case REG_PP_DATA2 + 1:
        log_print_message(tfe.log, "WARNING! Reading not supported TFE register $%02X!", reg);
        return tfe.window[reg];
    case REG_TXCMD:
    case REG_TXCMD + 1:
    case REG_TXLENGTH:
    case REG_TXLENGTH + 1:
        log_print_message(tfe.log, "WARNING! Reading write-only TFE register $%02X!", reg);
        return tfe.window[reg];
    case REG_ISQ:
    case REG_ISQ + 1:
        return tfe.page[PP_ISQ + (reg & 1)];
    case REG_PP_DATA:
    case REG_PP_DATA + 1: {
        // With the pointer at 0x0124, reading register 12 polls for a frame and returns the
        // event's low byte; register 13 then returns the high byte of the same event. The pointer
        // does not move.
        const unsigned address = pp_address();
        read_side_effects(address, reg & 1);
        return static_cast<uint8_t>(page_word(address) >> ((reg & 1) * 8));
    }
    default:
        return tfe.window[reg];
    }
}

void tfe_store(uint16_t reg, uint8_t value)
{
    if (!map_register(reg, false)) {
        return;
    }
    switch (reg) {
    case REG_RXTX_DATA:
    case REG_RXTX_DATA + 1:
        transmit_byte(value);
        break;
    case REG_RXTX_DATA2:
    case REG_RXTX_DATA2 + 1:
    case REG_PP_DATA2:
    case REG_PP_DATA2 + 1:
        log_print_message(tfe.log, "WARNING! Writing not supported TFE register $%02X!", reg);
        break;
    case REG_TXCMD:
    case REG_TXCMD + 1:
    case REG_TXLENGTH:
    case REG_TXLENGTH + 1: {
        // Stores to these registers go to the page as well, so the direct way and the way through
        // the pointer have the same effect: register 7 writes 0x0147.
        const unsigned address = reg < REG_TXLENGTH ? PP_TXCMD : PP_TXLENGTH;
        tfe.window[reg] = value;
        tfe.page[address + (reg & 1)] = value;
        write_side_effects(address, reg & 1);
        break;
    }
    case REG_ISQ:
    case REG_ISQ + 1:
        log_print_message(tfe.log, "WARNING! Writing read-only TFE register $%02X!", reg);
        break;
    case REG_PP_POINTER:
    case REG_PP_POINTER + 1:
        tfe.window[reg] = value;
        if (pointer() & 1) {
            log_print_message(tfe.log,
                              "WARNING! PacketPage register set to odd address $%04X (not "
                              "allowed!)",
                              pointer());
            // Clearing the lowest bit keeps address + 1 inside the page and satisfies the check in
            // page_word.
            tfe.window[REG_PP_POINTER] &= 0xFE;
        }
        break;
    case REG_PP_DATA:
    case REG_PP_DATA + 1: {
        tfe.window[reg] = value;
        const unsigned address = pp_address();
        // Both halves are written on each store, so after the first one the other page byte holds
        // whatever the window last had there, until the second store completes the word.
        tfe.page[address] = tfe.window[REG_PP_DATA];
        tfe.page[address + 1] = tfe.window[REG_PP_DATA + 1];
        write_side_effects(address, reg & 1);
        break;
    }
    default:
        break;
    }
}

// A failed opening also marks the cartridge unavailable, after which activate does nothing.
int tfe_interface_list_begin()
{
    if (!TfeEnumAdapterOpen()) {
        tfe_unavailable = 1;
        return 0;
    }
    return 1;
}

int tfe_interface_list_next(char **name, char **description)
{
    return tfearch_next_adapter(name, description);
}

void tfe_interface_list_end() { tfearch_end_adapter_list(); }
