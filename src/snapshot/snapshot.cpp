/*
 * Holds the snapshot settings record and writes one snapshot file. init_snap_shot stores the
 * description and turns the seven caller flags into 0 or 1. snap_shot reads those flags to choose
 * which sections follow the ten-variable preamble. The file name comes from the snapshot time
 * through timestamp_filename unless the caller gives a usable name. last_snapshot_written keeps
 * the outcome of the most recent snap_shot call for snap_shot_written, and flags left at 0 write
 * no section.
 */
#include "snapshot/snapshot.hpp"

#include <algorithm>

#include "file_output/byte_output.hpp"
#include "format/fixed_format.hpp"
#include "format/free_format.hpp"
#include "snapshot/mat_variables.hpp"
#include "snapshot/model_sections.hpp"
#include "snapshot/model_state.hpp"
#include "snapshot/snap_geo.hpp"
#include "snapshot/snapshot_testing.hpp"
#include "timeutil/julian.hpp"
#include "timeutil/len1.hpp"
#include "units/units.hpp"

namespace vorn {

CmnSnapShot cmn_snap_shot;

void reset_snap_shot_record() { zero_record(cmn_snap_shot); }

namespace {

// Starts false, so snap_shot_written reports false before any snapshot; it is set false again when
// the open is refused.
bool last_snapshot_written = false;

// Whether a given name replaces the default: its first character that is not
// a blank, within its length without trailing blanks and NULs, lies above the
// blank.
bool names_a_file(std::string_view filename) {
    // len1 drops trailing blanks and NULs, so "  out.mat   " becomes "  out.mat", whose first
    // non-blank 'o' lies above the blank and names a file; a name of only blanks gives npos and
    // false.
    const std::string_view used = filename.substr(0, static_cast<std::size_t>(len1(filename)));
    const std::size_t first = used.find_first_not_of(' ');
    return first != std::string_view::npos && static_cast<unsigned char>(used[first]) > ' ';
}

}  // namespace

void init_snap_shot(std::string_view user_spec, std::int32_t count, std::span<const std::int32_t, 7> flags) {
    CmnSnapShot& s = cmn_snap_shot;
    // A count above 20 is cut to 20, and a negative count is kept so the loop copies nothing;
    // copying also stops at the end of user_spec, leaving later slots as they were.
    s.snap_shot_spec_len = std::min(count, snap_shot_spec_capacity);
    for (int k = 1; k <= s.snap_shot_spec_len && k <= static_cast<int>(user_spec.size()); ++k)
        s.snap_shot_spec(k) = user_spec[static_cast<std::size_t>(k - 1)];

    // Only exactly 1 switches a section on (2 or -1 leave it off).
    auto on = [](std::int32_t flag) -> std::int32_t { return flag == 1 ? 1 : 0; };
    // The caller's order puts ph before eq while the record declares eq first; each flag is
    // assigned by name, so the two orders never mix.
    s.geo_flag = on(flags[0]);
    s.ph_flag = on(flags[1]);
    s.eq_flag = on(flags[2]);
    s.st_flag = on(flags[3]);
    s.cov_flag = on(flags[4]);
    s.co_st_flag = on(flags[5]);
    s.innov_flag = on(flags[6]);
}

void snap_shot(std::string_view filename) {
    static double utc;
    static FileName file_name;

    // Snapshot time: for example, pi_begin_utc 86400 and p_sod 3600 give 90000 s; it names the
    // default file and is written as p_ut.
    utc = cmn_physics_input.p_sod + cmn_physics_input.pi_begin_utc;
    file_name = timestamp_filename("vorn_state_pql", utc);
    if (names_a_file(filename)) {
        // A given name replaces the default whole: blank-filling first clears the tail of the
        // timestamp name, then up to 255 characters are copied with leading blanks kept.
        file_name.fill(' ');
        std::copy_n(filename.begin(), std::min(filename.size(), file_name.size()), file_name.begin());
    }
    const std::string_view padded(file_name.data(), file_name.size());
    // Trailing blanks are dropped for both the message and the open.
    const std::string_view name = padded.substr(0, static_cast<std::size_t>(len1(padded)));
    FreeLine(output_unit) << "Writing using file " << name;

    // A name that leads to a file the run holds is refused: nothing is written.
    if (!open_byte_output(snapshot_unit, name)) {
        last_snapshot_written = false;
        return;
    }

    const CmnSnapShot& s = cmn_snap_shot;
    // Flags are written as stored, so the file tells a reader which sections follow; cov_flag is
    // written even though no section depends on it.
    const MatVariable preamble[] = {
        scalar("e_t_c", e_equation.e_t_c),
        scalar("p_ut", utc),
        scalar("p_sod", cmn_physics_input.p_sod),
        scalar("geo_flag", s.geo_flag),
        scalar("ph_flag", s.ph_flag),
        scalar("eq_flag", s.eq_flag),
        scalar("st_flag", s.st_flag),
        scalar("cov_flag", s.cov_flag),
        scalar("co_st_flag", s.co_st_flag),
        scalar("innov_flag", s.innov_flag),
    };
    write_variables(preamble);

    // The order of these calls sets the order of the sections in the file.
    if (s.geo_flag == 1) snap_geo();
    if (s.ph_flag == 1) snap_ph();
    if (s.eq_flag == 1) snap_eq();
    if (s.st_flag == 1) snap_st();
    if (s.co_st_flag == 1) snap_co_st();
    if (s.innov_flag == 1) snap_innov();

    close_byte_output(snapshot_unit);
    // The result is taken from byte_output_failed once the unit is closed.
    last_snapshot_written = !byte_output_failed();
}

bool snap_shot_written() { return last_snapshot_written; }

FileName timestamp_filename(std::string_view label, double utc) {
    // I4.4 and I2.2 pad with zeros, so year 7 and month 3 print as 0007 and 03.
    static const Format name_format("(a,a,I4.4,I2.2,I2.2,a,I2.2,I2.2,I2.2,a)");
    std::int32_t year, month, day, hour, minute, second;
    double fraction;
    // seccal splits utc into calendar fields; the fraction of a second takes no part in the name.
    seccal(utc, year, month, day, hour, minute, second, fraction);

    FileName name;
    FixedRecord(std::span<char>(name), name_format)
        << label.substr(0, static_cast<std::size_t>(len1(label))) << "_" << year << month << day << "_" << hour
        << minute << second << ".mat";
    return name;
}

}  // namespace vorn
