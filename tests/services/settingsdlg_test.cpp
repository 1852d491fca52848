// The settings pages of devices, drives, video and ROMs against fixture keys,
// fake controls and a fake sheet that changes pages and applies as the
// window system's property sheet does.
#include "services/settingsdlg.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/lib.h"
#include "core/resources.h"
#include "core/romset.h"
#include "core/util.h"
#include "drive/drivesettings.h"
#include "services/c64menus.h"
#include "services/filedlg.h"
#include "support/scratch_files.h"

namespace {

// Controls by number, with the state a dialog window keeps for them.
class FakeControls : public settingsdlg_controls {
public:
    // The defaults are those of a fresh control: enabled, visible, unchecked and with no
    // selection, which is -1.
    struct control {
        bool checked = false;
        bool enabled = true;
        bool visible = true;
        std::string text;
        std::vector<std::string> items;
        int selection = -1;
        // Counts how often a list was emptied, so a test can tell an untouched list from one
        // refilled with the same items.
        int clears = 0;
    };
    std::map<int, control> controls;

    // Creates the control on first use, so asking about an id that a page has not touched gives
    // the default state and not an error.
    control &at(int id) { return controls[id]; }
    void set_check(int id, bool on) override { at(id).checked = on; }
    bool checked(int id) override { return at(id).checked; }
    void enable(int id, bool on) override { at(id).enabled = on; }
    void show(int id, bool on) override { at(id).visible = on; }
    void set_text(int id, const char *text) override { at(id).text = text; }
    // Cuts the text at max, as a bounded window read does. The tests with 300 and 400 characters
    // depend on this to see the 259 limit.
    std::string text(int id, size_t max) override { return at(id).text.substr(0, max); }
    void clear_items(int id) override
    {
        at(id).items.clear();
        // The old index would point into a list that no longer exists.
        at(id).selection = -1;
        ++at(id).clears;
    }
    void add_item(int id, const char *text) override { at(id).items.emplace_back(text); }
    // Changes the selection without telling the page; FakeSheet::choose adds the notification.
    void select(int id, int index) override { at(id).selection = index; }
    int selection(int id) override { return at(id).selection; }
    // at() throws for an index outside the list, so a page that asks for a missing item fails its
    // test.
    std::string item_text(int id, int index) override { return at(id).items.at(index); }

    bool enabled(int id) { return at(id).enabled; }
    std::string selected_text(int id)
    {
        // Without a selection the result is an empty string, as -1 is no index.
        const control &c = at(id);
        return c.selection >= 0 ? c.items.at(c.selection) : "";
    }
};

// Keys registered for a test; every successful set is recorded in order.
class FixtureKeys {
public:
    void add_int(const char *name, int factory) { add(name, factory, nullptr); }
    void add_string(const char *name, const char *factory) { add(name, 0, factory); }
    // The key's setter refuses this value.
    void refuse(const char *name, const char *value) { refused_[name] = value; }
    // Call it once after the last add: a row pushed later would stand behind the end mark.
    void register_all()
    {
        table_.push_back(RESOURCE_END);
        ASSERT_EQ(resource_register_table(table_.data()), 0);
    }
    ~FixtureKeys()
    {
        // The strings were allocated by str_assign_copy and belong to this object, so they are
        // released here.
        for (char *&s : strings_) {
            mem_free(s);
        }
    }

    // Entries have the form key=value. A refused value is not recorded, while setting a key to the
    // value it already has is.
    std::vector<std::string> written;
    // Called after a set of the key: a setter's side effect.
    std::map<std::string, void (*)()> after;

    // The registry's setters receive just a value and a number, so they find the object through
    // this pointer. It has to be set before a key is.
    static FixtureKeys *current;

private:
    // A null factory_string selects an integer key. The index is also the number passed to the
    // setter, so names_, ints_ and strings_ share one numbering and one of the two value slots
    // stays unused.
    void add(const char *name, int factory, const char *factory_string)
    {
        names_.emplace_back(name);
        const int index = static_cast<int>(names_.size() - 1);
        if (factory_string == nullptr) {
            table_.push_back(
                resource_int(names_.back().c_str(), factory, &ints_[index], set_int, index));
        } else {
            table_.push_back(resource_string(names_.back().c_str(), factory_string,
                                             &strings_[index], set_string, index));
        }
    }
    static int set_int(int value, int param)
    {
        FixtureKeys &k = *current;
        k.ints_[param] = value;
        k.record(param, std::to_string(value));
        return 0;
    }
    static int set_string(const char *value, int param)
    {
        FixtureKeys &k = *current;
        const auto refused = k.refused_.find(k.names_[param]);
        // The refusal comes before the store and the record, so the old value stays and written
        // shows nothing.
        if (refused != k.refused_.end() && refused->second == value) {
            return -1;
        }
        str_assign_copy(&k.strings_[param], value);
        k.record(param, value);
        return 0;
    }
    void record(int param, const std::string &value)
    {
        written.push_back(names_[param] + "=" + value);
        // The hook runs after the key has been recorded, so keys it sets itself appear behind the
        // one that triggered it.
        const auto hook = after.find(names_[param]);
        if (hook != after.end()) {
            hook->second();
        }
    }

    // A deque leaves its elements in place when it grows, so the c_str() pointers put into the
    // table stay valid. A growing vector would move the strings.
    std::deque<std::string> names_;
    std::vector<resource_declaration> table_;
    // The table holds addresses of these elements, so the storage is fixed; a test can add up to
    // 256 keys.
    int ints_[256] = {};
    char *strings_[256] = {};
    std::map<std::string, std::string> refused_;
};
FixtureKeys *FixtureKeys::current = nullptr;

// What the pages asked of the machine and the dialogs, and their answers.
struct FakeWorld {
    // The attached image by unit number. A unit without an entry has none, which the callback
    // reports as null.
    std::map<int, std::string> images;
    // A bit mask. With bit 0 clear, the device page hides its IEC box.
    int busses = 1;
    int attach_result = 0;
    int autostart_result = 0;
    // The drive types that can be chosen. Emptying the set acts as if no drive ROM were loaded.
    std::set<int> usable_types = {1541, 1542, 1570, 1571, 1581, 2031,
                                  2040, 3040, 4040, 1001, 8050, 8250};
    std::string next_file;
    std::string next_folder;
    // False is a cancelled text dialog, even when next_string holds a text.
    bool string_accepted = false;
    std::string next_string;
    std::string romset_files = "KernalName\nBasicName\n";

    std::vector<std::string> calls;
    std::vector<std::string> errors;
    std::string file_title;
    unsigned int file_mask = 0;
    int file_mode = -1;
    int file_style = -1;
};
// Set in SetUp and cleared in TearDown. The callbacks below have no captures and find the running
// test's answers through it.
FakeWorld *world = nullptr;

// The initialiser is positional, so the entries have to follow the member order of
// settingsdlg_ops. The answers come from world, apart from the three drive_type_ functions, which
// are the program's own.
const settingsdlg_ops fake_ops = {
    [](int unit) -> const char * {
        const auto i = world->images.find(unit);
        return i != world->images.end() ? i->second.c_str() : nullptr;
    },
    [](int unit, const char *name) {
        world->calls.push_back(str_format("attach %d %s", unit, name));
        // The image appears only after a successful attach; a failed one leaves the previous image
        // in place.
        if (world->attach_result == 0) {
            world->images[unit] = name;
        }
        return world->attach_result;
    },
    [](int unit) {
        world->calls.push_back(str_format("detach %d", unit));
        world->images.erase(unit);
    },
    [](const char *name) {
        world->calls.push_back(str_format("autostart %s", name));
        return world->autostart_result;
    },
    [] { return world->busses; },
    [](int printer) {
        world->calls.push_back(str_format("formfeed %d", printer));
        return 0;
    },
    [](int type, int) { return world->usable_types.count(type) != 0 ? 1 : 0; },
    drive_type_has_extend_policy,
    drive_type_has_idle_methods,
    drive_type_has_parallel_cable,
    [](const char *name) {
        world->calls.push_back(str_format("romset load %s", name));
        // Loading a ROM set fails in each case, which is what leads a page to its error message.
        return -1;
    },
    [](const char *name) {
        world->calls.push_back(str_format("romset save %s", name));
        return 0;
    },
    [] { return world->romset_files; },
    [](const char *name) {
        world->calls.push_back(str_format("create %s", name));
        // The entry goes into the program's own romset archive, so its count and the list on the
        // page change too. The key list ends at the null pointer.
        const char *const keys[] = {"KernalName", nullptr};
        return romset_archive_add_entry(name, keys);
    },
    [](const char *text) { world->errors.emplace_back(text); },
    [](void *, const char *title, unsigned int mask, int mode, int style) {
        world->file_title = title;
        world->file_mask = mask;
        world->file_mode = mode;
        world->file_style = style;
        return world->next_file;
    },
    [](void *, const char *title) {
        world->file_title = title;
        return world->next_folder;
    },
    [](void *, int template_id, int edit_id, std::string *text) {
        // The text is handed over even when the dialog was not accepted, so a page that ignored
        // the result would create an entry and be noticed.
        world->calls.push_back(str_format("ask %d %d", template_id, edit_id));
        *text = world->next_string;
        return world->string_accepted;
    },
    [](void *, int template_id, int group) {
        world->calls.push_back(str_format("select %d %d", template_id, group));
    },
};

// The pages of one sheet: a page is initialised when first shown, told when
// it is left, and OK applies every page shown so far, in order.
class FakeSheet {
public:
    explicit FakeSheet(std::vector<settingsdlg_page> pages) : pages_(std::move(pages))
    {
        controls_.resize(pages_.size());
        // Shows page 0, so a constructed sheet has its first page initialised and activated
        // already. controls_ needs its full size before this call.
        show(0);
    }
    void show(size_t index)
    {
        // current_ is -1 on the first call and after a refused apply; there is no page to leave
        // then.
        if (current_ >= 0) {
            settingsdlg_page_deactivate(*controls_[current_], pages_[current_]);
        }
        current_ = static_cast<int>(index);
        // Missing controls mean the page has not been shown yet. Initialising happens once, so
        // text edited on a page survives leaving it and coming back.
        if (!controls_[index]) {
            controls_[index] = std::make_unique<FakeControls>();
            settingsdlg_page_init(*controls_[index], pages_[index]);
        }
        settingsdlg_page_activate(*controls_[index], pages_[index]);
    }
    bool ok()
    {
        // The shown page is left first, so whatever it stores on leaving is there before the first
        // apply.
        settingsdlg_page_deactivate(*controls_[current_], pages_[current_]);
        for (size_t i = 0; i < pages_.size(); ++i) {
            // A page that was never shown is skipped and writes no key. The loop ends at the first
            // refusal: earlier pages stay applied and later ones are not.
            if (controls_[i] && !settingsdlg_page_apply(*controls_[i], pages_[i])) {
                // The shown page was deactivated above, so this keeps show from deactivating it a
                // second time.
                current_ = -1;
                show(i);
                return false;
            }
        }
        return true;
    }
    // A click on a button of the shown page; an automatic check box has
    // flipped itself first.
    void click(int id, bool check_box = false)
    {
        if (check_box) {
            page().at(id).checked = !page().at(id).checked;
        }
        settingsdlg_page_command(page(), pages_[current_], id, settingsdlg_clicked, nullptr);
    }
    void choose(int id, int index)
    {
        // The selection changes before the notification, so the page reads the new index while it
        // handles the command.
        page().select(id, index);
        settingsdlg_page_command(page(), pages_[current_], id, settingsdlg_selection_changed,
                                 nullptr);
    }
    // The controls live on the heap, so a reference taken here stays valid while other pages are
    // shown.
    FakeControls &page() { return *controls_[current_]; }
    int current() const { return current_; }
    const std::vector<settingsdlg_page> &pages() const { return pages_; }

private:
    std::vector<settingsdlg_page> pages_;
    std::vector<std::unique_ptr<FakeControls>> controls_;
    int current_ = -1;
};

// Connects keys, callbacks and the registry for a test. The test adds its keys, calls
// register_keys once and then opens a single page or a whole sheet.
class SettingsPages : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both pointers are set before the registry and the callbacks come into use, as setters
        // and callbacks go through them.
        world = &world_;
        FixtureKeys::current = &keys_;
        ASSERT_EQ(resource_init_registry("C64"), 0);
        settingsdlg_set_ops(&fake_ops);
        settingsdlg_reset();
        // As the peripheral sheet does when it opens.
        periphdlg_sheet_open();
    }
    void TearDown() override
    {
        settingsdlg_reset();
        settingsdlg_set_ops(nullptr);
        romset_archive_clear();
        // The romset resources are registered by rom_keys alone, so other tests have nothing to
        // free. They go while the registry still exists.
        if (romset_registered_) {
            romset_free_resources();
        }
        resource_free_registry();
        FixtureKeys::current = nullptr;
        world = nullptr;
    }

    void register_keys()
    {
        keys_.register_all();
        // Runs each setter with its factory value; until then the integers are 0 and the strings
        // null.
        ASSERT_EQ(resource_set_factory_defaults(), 0);
        // Removes those first writes, which would otherwise stand at the head of each expected
        // list.
        keys_.written.clear();
    }
    // Units 4 and 5 get an IEC key and nothing else, units 8 to 11 the full set of a drive page.
    // The arguments are factory values, so they take effect in register_keys and not here.
    void device_keys(int true_drive, int virtual_devices)
    {
        keys_.add_int("DriveTrueEmulation", true_drive);
        keys_.add_int("VirtualDevices", virtual_devices);
        keys_.add_int("IECDevice4", 0);
        keys_.add_int("IECDevice5", 0);
        for (int unit = 8; unit <= 11; ++unit) {
            keys_.add_int(name("IECDevice%d", unit), 0);
            keys_.add_int(name("FileSystemDevice%d", unit), 1);
            keys_.add_int(name("AttachDevice%dReadonly", unit), 0);
            keys_.add_string(name("FSDevice%dDir", unit), "");
            keys_.add_int(name("FSDevice%dConvertP00", unit), 1);
            keys_.add_int(name("FSDevice%dSaveP00", unit), 1);
            keys_.add_int(name("FSDevice%dHideCBMFiles", unit), 0);
        }
    }
    // Called once for each printer a test wants. A printer page whose keys are missing stays
    // disabled, which one test makes use of.
    void printer_keys(const char *printer)
    {
        keys_.add_int(printer, 0);
        keys_.add_string(name("%sDriver", printer), "ascii");
        keys_.add_string(name("%sOutput", printer), "text");
        keys_.add_int(name("%sTextDevice", printer), 0);
    }
    // The printer pages share these three names, so they are added once however many printers
    // there are.
    void text_device_keys()
    {
        keys_.add_string("PrinterTextDevice1", "print.dump");
        keys_.add_string("PrinterTextDevice2", "");
        keys_.add_string("PrinterTextDevice3", "");
    }
    // Only unit 8 gets drive keys. Type 1541, policy 1 and idle method 2 account for the buttons
    // 1021, 1038 and 1042 being checked at the start.
    void drive_keys()
    {
        keys_.add_int("DriveTrueEmulation", 1);
        keys_.add_int("IECDevice8", 0);
        keys_.add_int("Drive8Type", 1541);
        keys_.add_int("Drive8ExtendImagePolicy", 1);
        keys_.add_int("Drive8IdleMethod", 2);
        keys_.add_int("Drive8ParallelCable", 0);
        for (const char *ram : {"2000", "4000", "6000", "8000", "A000"}) {
            keys_.add_int(name("Drive8RAM%s", ram), 0);
        }
    }
    // The numbers are thousandths: a gamma of 880 is shown as 0.880.
    void video_keys()
    {
        for (const char *key : {"ColorSaturation", "ColorContrast", "ColorBrightness"}) {
            keys_.add_int(key, 1000);
        }
        keys_.add_int("ColorGamma", 880);
        keys_.add_int("PALScanLineShade", 667);
        keys_.add_int("PALBlur", 500);
        keys_.add_int("PALMode", 1);
        keys_.add_int("VICIIExternalPalette", 0);
        keys_.add_string("VICIIPaletteFile", "default");
    }
    void rom_keys()
    {
        // The list ends at a row with a null label. Each ROM gets its file key, with the label as
        // factory name, and a companion integer key prefixed with Romset.
        for (const c64ui_rom *r = c64ui_rom_list; r->label != nullptr; ++r) {
            keys_.add_string(r->key, r->label);
            keys_.add_int(name("Romset%s", r->key), 0);
        }
        ASSERT_EQ(romset_register_resources(), 0);
        // A failed assertion above returns from this function, so the flag is set only when there
        // is something to free.
        romset_registered_ = true;
        romset_init();
    }

    std::vector<std::string> written_matching(const std::string &prefix)
    {
        std::vector<std::string> found;
        for (const std::string &w : keys_.written) {
            // Searching backwards from position 0 can match at the start alone, which makes this a
            // prefix test.
            if (w.rfind(prefix, 0) == 0) {
                found.push_back(w);
            }
        }
        return found;
    }
    static const char *name(const char *format, int unit)
    {
        return stored(str_format(format, unit));
    }
    static const char *name(const char *format, const char *text)
    {
        return stored(str_format(format, text));
    }
    static const char *stored(std::string text)
    {
        // Keeps each built name until the program ends, so the returned pointers stay valid; the
        // deque does not move its strings.
        static std::deque<std::string> names;
        names.push_back(std::move(text));
        return names.back().c_str();
    }
    static int int_key(const char *key)
    {
        // Stays -1 when the key cannot be read, a value none of the tests expects.
        int value = -1;
        resource_get_value(key, &value);
        return value;
    }
    static std::string string_key(const char *key)
    {
        const char *value = nullptr;
        resource_get_value(key, &value);
        return value != nullptr ? value : "<unset>";
    }

    FakeWorld world_;
    FixtureKeys keys_;
    bool romset_registered_ = false;
};

// The controls expected to be disabled when no device can be chosen: all but the three radio
// buttons 1007 to 1009 and the IEC box 1018.
constexpr int device_controls[] = {1006, 1010, 1011, 1012, 1013, 1014, 1015, 1016, 1017};

TEST_F(SettingsPages, PeripheralSheetHasTheUserPortPrinterOnlyWhenTheMachineHasIt)
{
    register_keys();
    // Without the PrinterUserport key there are six pages: printers 4 and 5, then drives 8 to 11.
    std::vector<settingsdlg_page> pages = periphdlg_pages();
    ASSERT_EQ(pages.size(), 6U);
    EXPECT_EQ(pages[0].title, "Printer 4");
    EXPECT_EQ(pages[5].title, "Drive 11");
    EXPECT_EQ(pages[5].template_id, 1010);
    EXPECT_EQ(periphdlg_userport_printer_flag, 0);

    settingsdlg_reset();
    // A second set of keys joins the same registry. current has to point to it, because a setter
    // uses its number as an index into the arrays of the current object.
    FixtureKeys more;
    FixtureKeys::current = &more;
    more.add_int("PrinterUserport", 0);
    more.register_all();
    pages = periphdlg_pages();
    ASSERT_EQ(pages.size(), 7U);
    EXPECT_EQ(pages[0].title, "Printer Userport");
    EXPECT_EQ(pages[0].template_id, 1500);
    EXPECT_EQ(pages[0].param, 0);
    EXPECT_EQ(periphdlg_userport_printer_flag, 1);
    // Goes back to the fixture's own keys before more is destroyed, as the pointer would otherwise
    // dangle.
    FixtureKeys::current = &keys_;
}

TEST_F(SettingsPages, DevicePageOffersTheChoiceOnlyToVirtualOrIecDevices)
{
    struct row {
        int true_drive;
        int virtual_devices;
        int busses;
        int iec_device;
        bool available;
        bool iec_box_shown;
    };
    // A device can be chosen when virtual devices are on without true drives, or when the unit is
    // an IEC device on a machine with that bus. The last row has the IEC key set but no bus, so it
    // is turned down.
    const row rows[] = {
        {0, 1, 1, 0, true, true}, {1, 1, 1, 0, false, true},  {0, 0, 1, 0, false, true},
        {1, 1, 1, 1, true, true}, {1, 1, 0, 1, false, false},
    };
    device_keys(0, 1);
    register_keys();
    for (const row &r : rows) {
        SCOPED_TRACE(testing::Message()
                     << r.true_drive << r.virtual_devices << r.busses << r.iec_device);
        resource_set_value("DriveTrueEmulation", r.true_drive);
        resource_set_value("VirtualDevices", r.virtual_devices);
        resource_set_value("IECDevice8", r.iec_device);
        resource_set_value("FSDevice8Dir", "C:\\work");
        // Each row starts from directory mode, so the fallback to 1008 in the unavailable rows is
        // a visible change.
        resource_set_value("FileSystemDevice8", 1);
        world_.busses = r.busses;
        keys_.written.clear();
        FakeControls c;
        periphdlg_device_page_init(c, 8);
        EXPECT_EQ(c.at(1018).visible, r.iec_box_shown);
        for (int radio : {1007, 1008, 1009}) {
            EXPECT_EQ(c.enabled(radio), r.available) << radio;
        }
        if (r.available) {
            // Mode 1 selects the directory button, which opens the directory field 1013 and leaves
            // the image field 1012 closed.
            EXPECT_TRUE(c.checked(1009));
            EXPECT_TRUE(c.enabled(1013));
            EXPECT_FALSE(c.enabled(1012));
            continue;
        }
        EXPECT_TRUE(c.checked(1008));
        EXPECT_FALSE(c.checked(1009));
        for (int id : device_controls) {
            EXPECT_FALSE(c.enabled(id)) << id;
        }
        EXPECT_TRUE(periphdlg_device_page_apply(c, 8));
        // Applying stores the fallback: button 1008 stands for 0 and replaces the 1 set above.
        EXPECT_EQ(int_key("FileSystemDevice8"), 0);
        // The IEC key is written only when its box is shown, so with busses at 0 there is no
        // write.
        EXPECT_EQ(written_matching("IECDevice8").size(), r.busses & 1 ? 1U : 0U);
    }
}

TEST_F(SettingsPages, DevicePageShowsTheAttachedImageAndItsKeys)
{
    device_keys(0, 1);
    register_keys();
    // FileSystemDevice9 is 1 from the factory value, yet the image button 1007 ends up checked: an
    // attached image outweighs the key.
    world_.images[9] = "C:\\disks\\game.d64";
    resource_set_value("AttachDevice9Readonly", 1);
    FakeControls c;
    periphdlg_device_page_init(c, 9);
    EXPECT_EQ(c.at(1012).text, "C:\\disks\\game.d64");
    EXPECT_TRUE(c.checked(1007));
    EXPECT_TRUE(c.checked(1017));
    // The directory options show their keys although they are disabled while an image is selected.
    EXPECT_TRUE(c.checked(1014));
    EXPECT_FALSE(c.checked(1016));
    for (int id : {1012, 1006, 1011, 1017}) {
        EXPECT_TRUE(c.enabled(id)) << id;
    }
    for (int id : {1013, 1010, 1014, 1015, 1016}) {
        EXPECT_FALSE(c.enabled(id)) << id;
    }
}

TEST_F(SettingsPages, DevicePageApplyAttachesDetachesAndWritesInOrder)
{
    device_keys(0, 1);
    register_keys();
    // The image is put in place without the attach callback, so the list of calls starts empty.
    world_.images[8] = "old.d64";
    FakeSheet sheet({{"Drive 8", 1010, settingsdlg_page_kind::device, 8}});
    ASSERT_TRUE(sheet.page().checked(1007));

    // Directory on a unit with an image detaches it.
    sheet.click(1009);
    EXPECT_TRUE(sheet.page().enabled(1013));
    EXPECT_FALSE(sheet.page().enabled(1012));
    // Changing the field sends no command; the page reads the text when it is applied.
    sheet.page().set_text(1013, "C:\\games");
    sheet.page().at(1016).checked = true;
    ASSERT_TRUE(sheet.ok());
    EXPECT_EQ(world_.calls, std::vector<std::string>{"detach 8"});
    // The order is checked too: the IEC key and the mode come first, the directory name last. The
    // read-only key is written although it did not change.
    EXPECT_EQ(keys_.written, (std::vector<std::string>{
                                 "IECDevice8=0", "FileSystemDevice8=1", "FSDevice8ConvertP00=1",
                                 "FSDevice8SaveP00=1", "FSDevice8HideCBMFiles=1",
                                 "AttachDevice8Readonly=0", "FSDevice8Dir=C:\\games"}));
}

TEST_F(SettingsPages, FailedAttachRefusesTheApplyBeforeAnyKeyIsWritten)
{
    device_keys(0, 1);
    register_keys();
    resource_set_value("FSDevice8Dir", "C:\\before");
    keys_.written.clear();
    world_.attach_result = -1;
    FakeSheet sheet(periphdlg_pages());
    sheet.show(2);
    ASSERT_EQ(sheet.pages()[2].title, "Drive 8");
    sheet.click(1007);
    // Longer than the field allows, so the attach call below has to receive the first 259
    // characters.
    sheet.page().set_text(1012, std::string(300, 'x').c_str());
    sheet.page().set_text(1013, "C:\\after");
    // Another page is in front when OK is pressed, so the refusal has to bring the sheet back to
    // page 2.
    sheet.show(0);
    EXPECT_FALSE(sheet.ok());
    EXPECT_EQ(sheet.current(), 2);
    EXPECT_EQ(world_.errors, std::vector<std::string>{"Cannot attach specified file"});
    EXPECT_EQ(world_.calls, std::vector<std::string>{"attach 8 " + std::string(259, 'x')});
    // The printer page was applied before the drive page and has written its IEC key, so the check
    // looks at the drive's own keys.
    EXPECT_TRUE(written_matching("FSDevice8").empty());
    EXPECT_TRUE(written_matching("FileSystemDevice8").empty());
    EXPECT_EQ(string_key("FSDevice8Dir"), "C:\\before");
}

TEST_F(SettingsPages, DevicePageBrowsersFillTheirFields)
{
    device_keys(0, 1);
    register_keys();
    FakeSheet sheet({{"Drive 8", 1010, settingsdlg_page_kind::device, 8}});

    // The closing backslash is removed before the folder goes into the field.
    world_.next_folder = "C:\\games\\";
    sheet.click(1010);
    EXPECT_EQ(world_.file_title, "Select file system directory");
    EXPECT_EQ(sheet.page().at(1013).text, "C:\\games");
    // An empty answer means the folder dialog was cancelled, and the field keeps its text.
    world_.next_folder = "";
    sheet.click(1010);
    EXPECT_EQ(sheet.page().at(1013).text, "C:\\games");

    world_.next_file = "C:\\a.d64";
    sheet.click(1006);
    EXPECT_EQ(world_.file_title, "Attach disk image");
    EXPECT_EQ(world_.file_mask, 0x29U);
    EXPECT_EQ(world_.file_mode, 0);
    EXPECT_EQ(world_.file_style, 2);
    EXPECT_EQ(sheet.page().at(1012).text, "C:\\a.d64");
    // Browsing fills the field and nothing more; the image is attached when the page is applied.
    EXPECT_TRUE(world_.calls.empty());

    world_.next_file = "C:\\b.d64";
    // The name goes into the field even though the autostart fails and reports an error.
    world_.autostart_result = -1;
    sheet.click(1011);
    EXPECT_EQ(world_.file_title, "Autostart disk image");
    EXPECT_EQ(world_.calls, std::vector<std::string>{"autostart C:\\b.d64"});
    EXPECT_EQ(world_.errors, std::vector<std::string>{"Cannot autostart specified file."});
    EXPECT_EQ(sheet.page().at(1012).text, "C:\\b.d64");

    // Cancelling neither starts anything nor clears the field, so the number of calls stays at
    // one.
    world_.next_file = "";
    sheet.click(1011);
    EXPECT_EQ(world_.calls.size(), 1U);
    EXPECT_EQ(sheet.page().at(1012).text, "C:\\b.d64");
}

TEST_F(SettingsPages, IecBoxReappliesTheAccessRule)
{
    device_keys(1, 1);
    register_keys();
    FakeSheet sheet({{"Drive 8", 1010, settingsdlg_page_kind::device, 8}});
    ASSERT_FALSE(sheet.page().enabled(1007));
    // Ticks the box. The unit then counts as an IEC device, which lifts the block that true drive
    // emulation put on it.
    sheet.click(1018, true);
    for (int radio : {1007, 1008, 1009}) {
        EXPECT_TRUE(sheet.page().enabled(radio));
    }
    // The page had fallen back to 1008 when it opened, and lifting the block does not bring back
    // the directory mode from the key.
    EXPECT_TRUE(sheet.page().checked(1008));
    EXPECT_FALSE(sheet.page().enabled(1013));
    sheet.click(1009);
    // Unticks the box again, so the rule also throws away the directory choice made just before.
    sheet.click(1018, true);
    EXPECT_TRUE(sheet.page().checked(1008));
    EXPECT_FALSE(sheet.page().enabled(1013));
    EXPECT_FALSE(sheet.page().enabled(1009));
}

TEST_F(SettingsPages, PrinterPageEnablesItsControlsForTheFileSystemEmulation)
{
    device_keys(0, 1);
    printer_keys("Printer4");
    text_device_keys();
    register_keys();
    resource_set_value("Printer4", 1);
    resource_set_value("Printer4Driver", "nl10");
    resource_set_value("Printer4TextDevice", 2);
    FakeControls c;
    periphdlg_printer_page_init(c, 4);
    EXPECT_EQ(c.selected_text(1501), "File system");
    // The stored driver name nl10 selects the entry that is shown as NL10.
    EXPECT_EQ(c.selected_text(1502), "NL10");
    EXPECT_EQ(c.selected_text(1505), "Text");
    // The key counts from 0 and the list from 1, so the stored 2 appears as 3.
    EXPECT_EQ(c.selected_text(1503), "3");
    EXPECT_TRUE(c.at(1504).visible);
    for (int id : {1501, 1502, 1503, 1505, 1506, 1590, 1591, 1592}) {
        EXPECT_TRUE(c.enabled(id)) << id;
    }
    // select alone does not notify the page, so the command is sent by hand below. Index 2 is not
    // the file system entry, and the controls that depend on it close.
    c.select(1501, 2);
    settingsdlg_page_command(c, {"Printer 4", 1500, settingsdlg_page_kind::printer, 4}, 1501,
                             settingsdlg_selection_changed, nullptr);
    for (int id : {1502, 1503, 1505, 1506, 1590}) {
        EXPECT_FALSE(c.enabled(id)) << id;
    }
}

TEST_F(SettingsPages, PrinterPageWithTrueDrivesFallsBackToNone)
{
    device_keys(1, 1);
    printer_keys("Printer5");
    text_device_keys();
    register_keys();
    resource_set_value("Printer5", 1);
    keys_.written.clear();
    FakeSheet sheet({{"Printer 5", 1500, settingsdlg_page_kind::printer, 5}});
    EXPECT_FALSE(sheet.page().enabled(1501));
    // The key says 1, but with true drives on and no IEC device the page shows entry 0 instead.
    EXPECT_EQ(sheet.page().selection(1501), 0);
    EXPECT_FALSE(sheet.page().enabled(1502));
    sheet.click(1504, true);
    EXPECT_TRUE(sheet.page().enabled(1501));
    sheet.choose(1501, 1);
    EXPECT_TRUE(sheet.page().enabled(1502));
    sheet.click(1506);
    // The callback numbers the printers and not the units: printer 5 is 1 here, and the user-port
    // printer is 2 in another test.
    EXPECT_EQ(world_.calls, std::vector<std::string>{"formfeed 1"});
    ASSERT_TRUE(sheet.ok());
    // Printer5 goes back to 1 because entry 1 was chosen again after the fallback. The IEC key
    // follows the printer keys.
    EXPECT_EQ(keys_.written, (std::vector<std::string>{
                                 "Printer5=1", "Printer5Driver=ascii", "Printer5Output=text",
                                 "Printer5TextDevice=0", "PrinterTextDevice1=print.dump",
                                 "PrinterTextDevice2=", "PrinterTextDevice3=", "IECDevice5=1"}));
}

TEST_F(SettingsPages, OutputFileNamesTravelBetweenThePrinterPages)
{
    device_keys(0, 1);
    printer_keys("Printer4");
    printer_keys("Printer5");
    text_device_keys();
    register_keys();
    FakeSheet sheet(periphdlg_pages());
    EXPECT_EQ(sheet.page().at(1590).text, "print.dump");
    sheet.page().set_text(1591, "second.txt");
    // Leaving page 0 hands its edited names over, and page 1 picks them up when it opens, before
    // any key is written.
    sheet.show(1);
    EXPECT_EQ(sheet.page().at(1591).text, "second.txt");
    sheet.page().set_text(1592, "third.txt");
    // A drive page is in front when OK is pressed, so the names have to outlive the printer page
    // that was left.
    sheet.show(3);
    ASSERT_TRUE(sheet.ok());
    EXPECT_EQ(string_key("PrinterTextDevice2"), "second.txt");
    EXPECT_EQ(string_key("PrinterTextDevice3"), "third.txt");
    // Both printer pages write the shared names.
    EXPECT_EQ(written_matching("PrinterTextDevice3=third.txt").size(), 2U);
}

TEST_F(SettingsPages, OverlongOutputFileNameIsCutAndTerminated)
{
    device_keys(0, 1);
    printer_keys("Printer4");
    text_device_keys();
    register_keys();
    const std::string long_name(400, 'n');
    resource_set_value("PrinterTextDevice1", long_name.c_str());
    FakeSheet sheet({{"Printer 4", 1500, settingsdlg_page_kind::printer, 4}});
    EXPECT_EQ(sheet.page().at(1590).text, std::string(259, 'n'));
    // The name was cut when the page opened, so OK replaces the 400 characters in the key with the
    // 259 shown.
    ASSERT_TRUE(sheet.ok());
    EXPECT_EQ(string_key("PrinterTextDevice1"), std::string(259, 'n'));
}

TEST_F(SettingsPages, UserPortPrinterPageIsAlwaysAvailableWithoutIecBox)
{
    // With true drives on and virtual devices off, printers 4 and 5 would be blocked, which shows
    // that the user-port page does not follow that rule.
    device_keys(1, 0);
    printer_keys("PrinterUserport");
    text_device_keys();
    register_keys();
    FakeSheet sheet(periphdlg_pages());
    ASSERT_EQ(sheet.pages()[0].title, "Printer Userport");
    EXPECT_TRUE(sheet.page().enabled(1501));
    EXPECT_FALSE(sheet.page().at(1504).visible);
    sheet.choose(1501, 1);
    sheet.click(1506);
    EXPECT_EQ(world_.calls, std::vector<std::string>{"formfeed 2"});
    ASSERT_TRUE(sheet.ok());
    EXPECT_EQ(int_key("PrinterUserport"), 1);
    // The page has no IEC box, so there is no IEC key to write.
    EXPECT_TRUE(written_matching("IECDevice").empty());
}

TEST_F(SettingsPages, PrinterPageWithoutItsKeysIsDisabledAndWritesNothing)
{
    device_keys(0, 1);
    register_keys();
    const std::vector<settingsdlg_page> pages = periphdlg_pages();
    ScratchDir dir;
    // Asking for the missing printer keys must not leave messages. The page list is built before
    // the capture starts, so it covers showing and applying.
    LogCapture log(dir.file("log.txt"));
    FakeSheet sheet(pages);
    for (int id : {1501, 1502, 1503, 1505, 1506, 1590, 1591, 1592}) {
        EXPECT_FALSE(sheet.page().enabled(id)) << id;
    }
    sheet.show(1);
    ASSERT_TRUE(sheet.ok());
    EXPECT_TRUE(written_matching("Printer").empty());
    // The keys of the IEC boxes do exist, so both printer pages write them although their other
    // controls are disabled.
    EXPECT_EQ(keys_.written, (std::vector<std::string>{"IECDevice4=0", "IECDevice5=0"}));
    EXPECT_EQ(log.text(), "");
}

TEST_F(SettingsPages, TrueDrivePageEnablesOptionsForTheType)
{
    struct row {
        int type_button;
        bool extend;
        bool idle;
        bool cable;
        bool ram;
    };
    // The buttons stand for the types 1541, 1542, 1571 and 1581, and the last one, 1035, for no
    // drive (0). Fewer options remain from the third row on.
    const row rows[] = {
        {1021, true, true, true, true},     {1022, true, true, true, true},
        {1025, true, false, false, false},  {1027, false, false, false, false},
        {1035, false, false, false, false},
    };
    drive_keys();
    register_keys();
    FakeSheet sheet(drivedlg_pages());
    ASSERT_EQ(sheet.pages().size(), 4U);
    EXPECT_TRUE(sheet.page().checked(1021));
    EXPECT_TRUE(sheet.page().checked(1038));
    EXPECT_TRUE(sheet.page().checked(1042));
    for (const row &r : rows) {
        SCOPED_TRACE(r.type_button);
        sheet.click(r.type_button);
        for (int id : {1037, 1038, 1039}) {
            EXPECT_EQ(sheet.page().enabled(id), r.extend) << id;
        }
        for (int id : {1041, 1042, 1043}) {
            EXPECT_EQ(sheet.page().enabled(id), r.idle) << id;
        }
        EXPECT_EQ(sheet.page().enabled(1060), r.cable);
        for (int id = 1190; id <= 1194; ++id) {
            EXPECT_EQ(sheet.page().enabled(id), r.ram) << id;
        }
    }
    // Each click writes the type at once, including the first, which chooses the 1541 that was set
    // already.
    EXPECT_EQ(written_matching("Drive8Type"),
              (std::vector<std::string>{"Drive8Type=1541", "Drive8Type=1542", "Drive8Type=1571",
                                        "Drive8Type=1581", "Drive8Type=0"}));
}

TEST_F(SettingsPages, TrueDriveClicksTakeEffectAtOnce)
{
    drive_keys();
    register_keys();
    FakeSheet sheet(drivedlg_pages());
    // 1192 is the third of the five RAM boxes and belongs to the block at 6000. The key changes
    // without OK.
    sheet.click(1192, true);
    EXPECT_EQ(int_key("Drive8RAM6000"), 1);
    EXPECT_TRUE(sheet.page().checked(1192));
    sheet.click(1192, true);
    EXPECT_EQ(int_key("Drive8RAM6000"), 0);
    sheet.click(1060, true);
    EXPECT_EQ(int_key("Drive8ParallelCable"), 1);
    // The idle buttons do not follow the order of the values: 1043 stands for method 1, while 1042
    // was checked for method 2.
    sheet.click(1043);
    EXPECT_EQ(int_key("Drive8IdleMethod"), 1);
    sheet.click(1039);
    EXPECT_EQ(int_key("Drive8ExtendImagePolicy"), 2);
    EXPECT_TRUE(sheet.page().checked(1039));
    EXPECT_FALSE(sheet.page().checked(1038));
}

TEST_F(SettingsPages, TrueDriveTypeChoiceNeedsTrueEmulationAndUsableTypes)
{
    drive_keys();
    register_keys();
    struct row {
        int true_drive;
        int iec_device;
        bool roms_loaded;
    };
    // Each row breaks one condition: no usable type, no true emulation, or the unit being an IEC
    // device.
    for (const row &r : {row{1, 0, false}, row{0, 0, true}, row{1, 1, true}}) {
        SCOPED_TRACE(testing::Message() << r.true_drive << r.iec_device << r.roms_loaded);
        resource_set_value("DriveTrueEmulation", r.true_drive);
        resource_set_value("IECDevice8", r.iec_device);
        if (!r.roms_loaded) {
            world_.usable_types.clear();
        }
        FakeControls c;
        drivedlg_page_init(c, 8);
        for (int id : {1021, 1022, 1024, 1025, 1027, 1028, 1029, 1030, 1031, 1032, 1033, 1034}) {
            EXPECT_FALSE(c.enabled(id)) << id;
            EXPECT_FALSE(c.checked(id)) << id;
        }
        // Drive8Type is still 1541, yet the page shows the button for no drive as long as the type
        // cannot be chosen.
        EXPECT_TRUE(c.checked(1035));
        // Without any usable type this button can still be clicked, provided that true emulation
        // is on and the unit is no IEC device.
        EXPECT_EQ(c.enabled(1035), r.true_drive == 1 && r.iec_device == 0);
        EXPECT_FALSE(c.enabled(1060));
        // Makes a type usable again, so that the next row is blocked by its own condition and not
        // by this one.
        world_.usable_types = {1541};
    }
}

TEST_F(SettingsPages, VideoNumbersConvertWithThreeDecimals)
{
    struct row {
        const char *text;
        bool stored;
        int value;
    };
    // The number is multiplied by 1000 and rounded, so 0.6667 gives 666.7 and then 667. Text after
    // the number is ignored, as in 1.2x, and 1e30 is turned down because it does not fit an int.
    const row rows[] = {
        {"1.5", true, 1500}, {"0.6667", true, 667}, {"2", true, 2000},
        {"0", true, 0},      {"abc", false, 0},     {"1e30", false, 0},
        {"", false, 0},      {"-1e30", false, 0},   {"1.2x", true, 1200},
    };
    for (const row &r : rows) {
        // A failed parse has to leave the output alone; -7 is not a result of any row.
        int value = -7;
        EXPECT_EQ(videodlg_parse_number(r.text, &value), r.stored) << r.text;
        EXPECT_EQ(value, r.stored ? r.value : -7) << r.text;
    }
    EXPECT_EQ(videodlg_format_number(1250), "1.250");
    EXPECT_EQ(videodlg_format_number(667), "0.667");
}

TEST_F(SettingsPages, VideoSheetPagesFollowTheChipRow)
{
    // The second argument -1 adds no further palette page, while 0 below adds a fourth page with a
    // template of its own.
    const std::vector<settingsdlg_page> pages = videodlg_pages(0, -1);
    ASSERT_EQ(pages.size(), 3U);
    EXPECT_EQ(pages[0].title, "Fullscreen");
    EXPECT_EQ(pages[0].template_id, 1320);
    EXPECT_EQ(pages[1].title, "VICII Palette");
    EXPECT_EQ(pages[1].template_id, 1409);
    EXPECT_EQ(pages[2].title, "Colors");
    EXPECT_EQ(pages[2].template_id, 1400);
    const std::vector<settingsdlg_page> two = videodlg_pages(0, 0);
    ASSERT_EQ(two.size(), 4U);
    EXPECT_EQ(two[3].template_id, 1421);
}

TEST_F(SettingsPages, ColorsPageStoresTheNumbersItCanRead)
{
    video_keys();
    register_keys();
    resource_set_value("ColorContrast", 1250);
    keys_.written.clear();
    FakeSheet sheet(videodlg_pages(0, -1));
    sheet.show(2);
    EXPECT_EQ(sheet.page().at(1402).text, "1.250");
    sheet.page().set_text(1401, "1.5");
    sheet.page().set_text(1402, "abc");
    sheet.page().set_text(1403, "0.6667");
    ASSERT_TRUE(sheet.ok());
    // The unreadable contrast is passed over without refusing OK, so that key keeps 1250.
    // ColorGamma is missing because the palette page was not shown.
    EXPECT_EQ(written_matching("Color"),
              (std::vector<std::string>{"ColorSaturation=1500", "ColorBrightness=667"}));
}

// A side effect of setting the palette file, which the palette page has to undo when its box is
// not ticked.
void palette_turns_external_on() { resource_set_value("VICIIExternalPalette", 1); }

TEST_F(SettingsPages, PalettePageKeepsExternalPaletteAsTheBoxSays)
{
    video_keys();
    register_keys();
    keys_.after["VICIIPaletteFile"] = palette_turns_external_on;
    FakeSheet sheet(videodlg_pages(0, -1));
    sheet.show(1);
    FakeControls &page = sheet.page();
    EXPECT_EQ(page.at(1411).text, "N/A");
    EXPECT_EQ(page.at(1410).text, "0.880");
    EXPECT_EQ(page.selected_text(1418), "PAL Emulation");
    EXPECT_EQ(page.at(1413).items, std::vector<std::string>{"default"});
    EXPECT_EQ(page.at(1413).text, "default");
    // The external palette is off at first, so its file field and browse button are closed.
    EXPECT_FALSE(page.enabled(1413));
    EXPECT_FALSE(page.enabled(1414));

    world_.next_file = "C:\\pal\\mine.tpl";
    // click sends the command whatever the enabled state. Choosing a file ticks the external
    // palette box 1412.
    sheet.click(1414);
    EXPECT_EQ(world_.file_title, "Load TAVO palette file");
    EXPECT_EQ(world_.file_mask, 0x03U);
    EXPECT_EQ(world_.file_style, 0);
    EXPECT_TRUE(page.checked(1412));
    // Unticks the box after the choice; the file name stays in its field and is still stored.
    sheet.click(1412, true);
    EXPECT_FALSE(page.checked(1412));
    EXPECT_FALSE(page.enabled(1413));
    // The field showed N/A, so a number typed there must not reach a key: no write below carries
    // 9000.
    page.set_text(1411, "9");
    sheet.choose(1418, 0);
    ASSERT_TRUE(sheet.ok());
    EXPECT_EQ(string_key("VICIIPaletteFile"), "C:\\pal\\mine.tpl");
    EXPECT_EQ(int_key("VICIIExternalPalette"), 0);
    EXPECT_EQ(int_key("PALMode"), 0);
    // The external palette key is written before the file and again after it. Setting the file
    // turns it to 1 through the hook, and the last write puts back what the box says.
    EXPECT_EQ(keys_.written, (std::vector<std::string>{
                                 "ColorGamma=880", "VICIIExternalPalette=0", "PALScanLineShade=667",
                                 "PALBlur=500", "PALMode=0", "VICIIPaletteFile=C:\\pal\\mine.tpl",
                                 "VICIIExternalPalette=1", "VICIIExternalPalette=0"}));
}

TEST_F(SettingsPages, PaletteThatDoesNotLoadKeepsTheSheetOnThePalettePage)
{
    video_keys();
    keys_.refuse("VICIIPaletteFile", "broken.tpl");
    register_keys();
    FakeSheet sheet(videodlg_pages(0, -1));
    sheet.show(1);
    sheet.page().set_text(1410, "1.1");
    sheet.page().set_text(1413, "broken.tpl");
    // A name typed into the field counts once the edit notification arrives, which also ticks the
    // box.
    settingsdlg_page_command(sheet.page(), sheet.pages()[1], 1413, settingsdlg_edit_changed,
                             nullptr);
    EXPECT_TRUE(sheet.page().checked(1412));
    sheet.show(2);
    sheet.page().set_text(1401, "0");
    EXPECT_FALSE(sheet.ok());
    EXPECT_EQ(sheet.current(), 1);
    EXPECT_EQ(world_.errors, std::vector<std::string>{"Could not load palette file."});
    // The numbers are stored before the palette file is tried, so 1.1 stays as 1100 although the
    // page refuses.
    EXPECT_EQ(int_key("ColorGamma"), 1100);
    // The key is written a second time even though the file was refused.
    EXPECT_EQ(written_matching("VICIIExternalPalette"),
              (std::vector<std::string>{"VICIIExternalPalette=1", "VICIIExternalPalette=1"}));
    // The Colors page comes after the palette page: not applied.
    EXPECT_EQ(int_key("ColorSaturation"), 1000);
}

TEST_F(SettingsPages, PaletteListSelectionChoosesTheEntry)
{
    video_keys();
    register_keys();
    resource_set_value("VICIIPaletteFile", "C:\\own.tpl");
    FakeSheet sheet(videodlg_pages(0, 0));
    sheet.show(3);
    EXPECT_EQ(sheet.page().at(1413).text, "C:\\own.tpl");
    // Entry 0 is the default palette; choosing it replaces the file name the field showed.
    sheet.choose(1413, 0);
    keys_.written.clear();
    ASSERT_TRUE(sheet.ok());
    // This variant of the palette page writes the file name alone, and neither the numbers nor the
    // external palette key.
    EXPECT_EQ(keys_.written, std::vector<std::string>{"VICIIPaletteFile=default"});
}

TEST_F(SettingsPages, ViciiDialogShowsAndStoresItsBoxesInOrder)
{
    keys_.add_int("VICIICheckSsColl", 1);
    keys_.add_int("VICIICheckSbColl", 0);
    keys_.add_int("VICIINewLuminances", 1);
    register_keys();
    FakeControls c;
    viciidlg_init(c);
    EXPECT_TRUE(c.checked(1081));
    EXPECT_FALSE(c.checked(1082));
    EXPECT_TRUE(c.checked(1083));
    // Opening the dialog reads the keys and writes none.
    EXPECT_TRUE(keys_.written.empty());
    c.set_check(1081, false);
    c.set_check(1082, true);
    // Writes each of the three keys, the unchanged third one included.
    viciidlg_store(c);
    EXPECT_EQ(keys_.written, (std::vector<std::string>{"VICIICheckSsColl=0", "VICIICheckSbColl=1",
                                                       "VICIINewLuminances=1"}));
}

// Acts as a ROM set file that brings its own kernal: once the callback below runs, the ROM key has
// changed.
void romset_file_switches_kernal() { resource_set_value("KernalName", "from-set"); }

// Adds the ROM keys and an open ROM sheet. romdlg_sheet_open receives the ROM list and the two
// template numbers for the selection dialogs.
class RomPages : public SettingsPages {
protected:
    void SetUp() override
    {
        // The base comes first, because it creates the registry that rom_keys registers with.
        SettingsPages::SetUp();
        rom_keys();
        register_keys();
        romdlg_sheet_open(c64ui_rom_list, 1667, 1856);
    }
    void TearDown() override
    {
        // The sheet is closed while the registry and the callbacks are still there.
        romdlg_sheet_close();
        SettingsPages::TearDown();
    }
    FakeSheet sheet() { return FakeSheet(romdlg_pages(1660, 1850)); }
};

TEST_F(RomPages, LeavingTheRomsetPageStoresItsKeysBeforeTheComputerPageShows)
{
    resource_set_value("RomsetSourceFile", 0);
    // Stands between the two pages: storing the ROM set file name changes KernalName while the
    // romset page is being left.
    resource_add_callback(
        "RomsetFileName", [](const char *, void *) { romset_file_switches_kernal(); }, nullptr);
    FakeSheet s = sheet();
    EXPECT_TRUE(s.page().checked(1921));
    EXPECT_EQ(s.page().at(1931).text, "default");
    s.click(1922);
    s.page().set_text(1923, "C:\\sets.tqa");
    s.page().set_text(1931, "C:\\one.trm");
    s.show(1);
    EXPECT_EQ(int_key("RomsetSourceFile"), 1);
    EXPECT_EQ(string_key("RomsetArchiveName"), "C:\\sets.tqa");
    EXPECT_EQ(string_key("RomsetFileName"), "C:\\one.trm");
    // The new name proves the order: the romset keys were stored and the callback had run before
    // the computer page read its keys. BasicName was not touched and still shows its factory name.
    EXPECT_EQ(s.page().at(1661).text, "from-set");
    EXPECT_EQ(s.page().at(1663).text, "Basic");
}

TEST_F(RomPages, RomsetFileDisablesTheArchiveAndListsTheSetsRoms)
{
    resource_set_value("RomsetSourceFile", 1);
    FakeSheet s = sheet();
    for (int id = 1923; id <= 1930; ++id) {
        EXPECT_FALSE(s.page().enabled(id)) << id;
    }
    for (int id = 1931; id <= 1934; ++id) {
        EXPECT_TRUE(s.page().enabled(id)) << id;
    }
    // The ROM list arrives with plain line feeds, and the page turns each into a carriage return
    // and line feed.
    EXPECT_EQ(s.page().at(1935).text, "KernalName\r\nBasicName\r\n");
    s.click(1933);
    EXPECT_EQ(world_.errors, std::vector<std::string>{"Cannot load romset file!"});
    // Switching back to the archive opens its controls, closes those of the file and replaces the
    // text with the archive's content.
    s.click(1921);
    EXPECT_TRUE(s.page().enabled(1927));
    EXPECT_FALSE(s.page().enabled(1931));
    EXPECT_EQ(s.page().at(1935).text, textdlg_crlf(romset_archive_to_text().c_str()));
}

TEST_F(RomPages, NewConfigurationIsCreatedOnlyWhenAccepted)
{
    resource_set_value("RomsetSourceFile", 0);
    FakeSheet s = sheet();
    // Opening the page has filled the list already, so the count is compared with this value and
    // not with 0.
    const int clears = s.page().at(1927).clears;
    world_.next_string = "mine";
    s.click(1929);
    EXPECT_EQ(world_.calls, std::vector<std::string>{"ask 1940 1941"});
    EXPECT_EQ(romset_archive_count(), 0);
    EXPECT_EQ(s.page().at(1927).clears, clears);

    world_.string_accepted = true;
    s.click(1929);
    EXPECT_EQ(world_.calls.back(), "create mine");
    EXPECT_EQ(s.page().at(1927).items, std::vector<std::string>{"mine"});
    // The new entry is selected at once; as the only one it has index 0.
    EXPECT_EQ(s.page().selection(1927), 0);
}

TEST_F(RomPages, DeleteSelectsTheActiveEntryOrTheFirst)
{
    resource_set_value("RomsetSourceFile", 0);
    const char *const keys[] = {"KernalName", nullptr};
    // Added out of order on purpose; the page lists them alphabetically.
    for (const char *entry : {"zeta", "alpha", "mid"}) {
        ASSERT_EQ(romset_archive_add_entry(entry, keys), 0);
    }
    ASSERT_EQ(romset_archive_activate("zeta"), 0);
    // The archive's active entry and the key are both set, so they agree when the page opens.
    resource_set_value("RomsetArchiveActive", "zeta");
    FakeSheet s = sheet();
    EXPECT_EQ(s.page().at(1927).items, (std::vector<std::string>{"alpha", "mid", "zeta"}));
    EXPECT_EQ(s.page().selection(1927), 2);
    // Chooses mid, which is not the active entry. Deleting it moves the selection to the active
    // zeta; deleting zeta next leaves alpha, the first.
    s.choose(1927, 1);
    s.click(1930);
    EXPECT_EQ(s.page().at(1927).items, (std::vector<std::string>{"alpha", "zeta"}));
    EXPECT_EQ(s.page().selected_text(1927), "zeta");
    s.click(1930);
    EXPECT_EQ(s.page().at(1927).items, std::vector<std::string>{"alpha"});
    EXPECT_EQ(s.page().selection(1927), 0);
}

TEST_F(RomPages, RomBrowseIsTitledAfterTheRowAndUnshownPagesSetNothing)
{
    FakeSheet s = sheet();
    s.show(1);
    world_.next_file = "C:\\roms\\k.bin";
    s.click(1662);
    // The title is built from the label of the ROM row that the button belongs to.
    EXPECT_EQ(world_.file_title, "Load Kernal ROM image");
    EXPECT_EQ(world_.file_mask, 0x01U);
    EXPECT_EQ(world_.file_mode, 0);
    EXPECT_EQ(s.page().at(1661).text, "C:\\roms\\k.bin");
    keys_.written.clear();
    ASSERT_TRUE(s.ok());
    // The romset page was shown too, but its keys are registered outside the fixture and are not
    // recorded here. ROM names that did not change are written again.
    EXPECT_EQ(keys_.written,
              (std::vector<std::string>{"KernalName=C:\\roms\\k.bin", "BasicName=Basic",
                                        "ChargenName=Character"}));
    // The drive ROM page was not opened, so OK passes over its keys.
    EXPECT_TRUE(written_matching("DosName").empty());
}

TEST_F(RomPages, SelectionDialogsUseTheRomsetCompanionKeys)
{
    resource_set_value("RomsetBasicName", 1);
    FakeControls c;
    // Boxes from 1668 on stand for the companion keys of this group in list order, so the Basic
    // key set above appears as 1669.
    romdlg_select_init(c, 0);
    EXPECT_FALSE(c.checked(1668));
    EXPECT_TRUE(c.checked(1669));
    c.set_check(1668, true);
    keys_.written.clear();
    romdlg_select_store(c, 0);
    EXPECT_EQ(keys_.written, (std::vector<std::string>{"RomsetKernalName=1", "RomsetBasicName=1",
                                                       "RomsetChargenName=0"}));
    FakeSheet s = sheet();
    s.click(1937);
    // Group 1 uses the second template number given to romdlg_sheet_open, 1856.
    EXPECT_EQ(world_.calls, std::vector<std::string>{"select 1856 1"});
}

}  // namespace
