// The device's user database (see users.h).
#include "platform/users.h"

#include "common/numtext.h"
#include "common/strings.h"

#include <cstring>
#include <unistd.h>

// A name paired with its fixed id; the table below is searched by id in plat_getpwuid and by name
// in plat_getpwnam, first match winning.
struct builtin_id {
    const char *name;
    uid_t id;
};

// The platform's fixed ids; an id is also the group id of its name.
constexpr builtin_id builtin_ids[] = {
    {"root", 0},           {"daemon", 1},          {"bin", 2},
    {"system", 1000},      {"radio", 1001},        {"bluetooth", 1002},
    {"graphics", 1003},    {"input", 1004},        {"audio", 1005},
    {"camera", 1006},      {"log", 1007},          {"compass", 1008},
    {"mount", 1009},       {"wifi", 1010},         {"adb", 1011},
    {"install", 1012},     {"media", 1013},        {"dhcp", 1014},
    {"sdcard_rw", 1015},   {"vpn", 1016},          {"keystore", 1017},
    {"usb", 1018},         {"drm", 1019},          {"mdnsr", 1020},
    {"gps", 1021},         {"media_rw", 1023},     {"mtp", 1024},
    {"drmrpc", 1026},      {"nfc", 1027},          {"sdcard_r", 1028},
    {"clat", 1029},        {"loop_radio", 1030},   {"mediadrm", 1031},
    {"package_info", 1032}, {"sdcard_pics", 1033}, {"sdcard_av", 1034},
    {"sdcard_all", 1035},  {"logd", 1036},         {"shared_relro", 1037},
    {"dbus", 1038},        {"tlsdate", 1039},      {"mediaex", 1040},
    {"audioserver", 1041}, {"metrics_coll", 1042}, {"metricsd", 1043},
    {"webserv", 1044},     {"debuggerd", 1045},    {"mediacodec", 1046},
    {"cameraserver", 1047}, {"firewall", 1048},    {"trunks", 1049},
    {"nvram", 1050},       {"dns", 1051},          {"dns_tether", 1052},
    {"webview_zygote", 1053}, {"vehicle_network", 1054}, {"media_audio", 1055},
    {"media_video", 1056}, {"media_image", 1057},  {"tombstoned", 1058},
    {"media_obb", 1059},   {"ese", 1060},          {"ota_update", 1061},
    {"shell", 2000},       {"cache", 2001},        {"diag", 2002},
    {"net_bt_admin", 3001}, {"net_bt", 3002},      {"inet", 3003},
    {"net_raw", 3004},     {"net_admin", 3005},    {"net_bw_stats", 3006},
    {"net_bw_acct", 3007}, {"readproc", 3009},     {"wakelock", 3010},
    {"everybody", 9997},   {"misc", 9998},         {"nobody", 9999},
};

// A uid splits as user * per_user_range + app id, so uid 1010045 is user 10 with app id 10045.
constexpr uid_t per_user_range = 100000;
// App ids from first_app up to first_isolated are named "_a" plus the offset from first_app; ids
// from first_isolated up are named "_i" plus the offset from first_isolated.
constexpr uid_t first_app = 10000;
constexpr uid_t first_isolated = 99000;

// plat_getpwuid and plat_getpwnam share this buffer and record, so each call overwrites the name
// and fields that the previous call returned.
static char name_buf[64];
static passwd record;

// Clears every field, so pw_passwd, pw_dir and the rest stay null until pw_fill_defaults sets
// them; the gid is always the uid itself.
static passwd *fill(uid_t uid)
{
    record = passwd{};
    record.pw_name = name_buf;
    record.pw_uid = uid;
    record.pw_gid = uid;
    return &record;
}

static const builtin_id *builtin_by_id(uid_t id)
{
    for (const builtin_id &b : builtin_ids)
        if (b.id == id)
            return &b;
    return nullptr;
}

static const builtin_id *builtin_by_name(const char *name)
{
    for (const builtin_id &b : builtin_ids)
        if (strcmp(b.name, name) == 0)
            return &b;
    return nullptr;
}

// Reads decimal digits at *p (at least one, no leading zero unless alone);
// false when there are none or the value is out of range.
static bool read_number(const char *&p, uid_t limit, uid_t &out)
{
    // "0" alone is accepted, but "05" is refused, so each number has a single spelling and a name
    // parsed here matches the one plat_getpwuid prints.
    if (*p < '0' || *p > '9' || (p[0] == '0' && p[1] >= '0' && p[1] <= '9'))
        return false;
    uint64_t v = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        v = v * 10 + static_cast<uint64_t>(*p - '0');
        // Checking on every digit stops v from overflowing on a long run of digits.
        if (v > limit)
            return false;
    }
    out = static_cast<uid_t>(v);
    return true;
}

passwd *plat_getpwuid(uid_t uid)
{
    uid_t user = uid / per_user_range;
    uid_t app = uid % per_user_range;
    int n = 0;
    // An app id below first_app that is not in the table has no name, so the lookup fails.
    if (app < first_app) {
        const builtin_id *b = builtin_by_id(app);
        if (!b)
            return nullptr;
        // User 0's built-in ids carry no prefix: uid 1000 is "system", and uid 1001000 is
        // "u10_system".
        if (user > 0) {
            n = strcpy_len(name_buf, "u");
            n += static_cast<int>(utoa_dec(name_buf + n, user));
            name_buf[n++] = '_';
        }
        strcpy_len(name_buf + n, b->name);
        return fill(uid);
    }
    // For example, 1010045 gives "u10_a45", and 99005 gives "u0_i5".
    n = strcpy_len(name_buf, "u");
    n += static_cast<int>(utoa_dec(name_buf + n, user));
    if (app < first_isolated) {
        n += strcpy_len(name_buf + n, "_a");
        n += static_cast<int>(utoa_dec(name_buf + n, app - first_app));
    } else {
        n += strcpy_len(name_buf + n, "_i");
        n += static_cast<int>(utoa_dec(name_buf + n, app - first_isolated));
    }
    name_buf[n] = '\0';
    return fill(uid);
}

passwd *plat_getpwnam(const char *name)
{
    // A name this long could not be copied into name_buf along with its NUL.
    if (strlen(name) >= sizeof name_buf)
        return nullptr;
    if (const builtin_id *b = builtin_by_name(name)) {
        strcpy_len(name_buf, name);
        return fill(b->id);
    }
    // u<user>_a<n>, u<user>_i<n> or u<user>_<built-in name>
    const char *p = name;
    uid_t user = 0;
    // The user limit is 42949 - 1 = 42948, so even 42948 * 100000 + 99999 stays within a 32-bit
    // uid.
    if (*p++ != 'u' || !read_number(p, UINT32_MAX / per_user_range - 1, user) || *p++ != '_')
        return nullptr;
    uid_t app = 0;
    uid_t n = 0;
    const char *rest = p;
    // When the name is not 'a' or 'i' followed by digits up to the end, it falls through to the
    // built-in lookup, so "u10_audio" still resolves to the audio id.
    if ((*p == 'a' || *p == 'i') && (++p, read_number(p, per_user_range, n)) && *p == '\0') {
        // The offset must stay inside its range: under 89000 for "_a" and under 1000 for "_i".
        uid_t limit = *rest == 'a' ? first_isolated - first_app : per_user_range - first_isolated;
        if (n >= limit)
            return nullptr;
        app = (*rest == 'a' ? first_app : first_isolated) + n;
    } else {
        const builtin_id *b = builtin_by_name(rest);
        // "u0_system" is refused because plat_getpwuid names user 0's built-ins without a prefix.
        if (!b || user == 0)
            return nullptr;
        app = b->id;
    }
    strcpy_len(name_buf, name);
    return fill(user * per_user_range + app);
}

// The strings are static char arrays because passwd's fields are non-const char pointers. The
// shell is login when it can be executed; otherwise it is bash, without checking that bash exists.
void pw_fill_defaults(passwd *pw)
{
    static char password[] = "*";
    static char comment[] = "";
    static char home[] = "/data/local";
    static char login_shell[] = "/system/bin/login";
    static char bash_shell[] = "/system/bin/bash";
    pw->pw_passwd = password;
    pw->pw_gecos = comment;
    pw->pw_dir = home;
    pw->pw_shell = access(login_shell, X_OK) == 0 ? login_shell : bash_shell;
}
