#!/usr/bin/python3
"""Draws the grid held in a vorn_create_geo snapshot, to check it is the one meant.

    python3 examples/plot_grid.py SNAPSHOT [PICTURE] [--longitude DEG] [--quantity NAME] [--nml FILE]

SNAPSHOT is a vorn_geometry.mat; PICTURE (default: grid.png beside it) is the
PNG written.  Left, the meridian plane at one magnetic longitude (the first of
the grid, or the one of `gr_l` nearest DEG): the Earth, the field lines and
the outline of every voxel of that longitude, filled by a per-voxel variable
(NAME, default the volume), and over them the ground and the altitude shell
the voxels are meant to fill.  Right, the voxel centres on a geographic map,
coloured by altitude.  The shell comes from the master_nml beside the
snapshot, or from FILE; the snapshot does not hold it.  Needs numpy, scipy
and matplotlib; no display.
"""
import argparse
import os
import re
import sys

import numpy as np
import scipy.io
import scipy.optimize
import matplotlib

matplotlib.use("Agg")  # draw to a file; no display needed
import matplotlib.pyplot as plt
from matplotlib.collections import PolyCollection
from matplotlib.colors import LogNorm, Normalize
from matplotlib.ticker import LogFormatterSciNotation
from matplotlib.patches import Circle

RE = 6371200.0  # Earth radius of the program, m

# The snapshot variables the picture is drawn from.
DRAWN_FROM = ("gr_p", "gr_q", "gr_l", "gr_stat_dim", "gr_stat", "gr_glb", "gr_2d", "gr_polar_flag",
              "d_rotate", "g_v_m_x", "g_v_m_y", "g_v_m_z", "g_v_g_x", "g_v_g_y", "g_v_g_z",
              "g_v_g_radius", "g_v_g_latitude", "g_v_g_longitude", "g_v_volume", "agrid")

SHELL_ITEMS = ("GR_I_GALT_LOWBDRY", "GR_I_GALT_HICUTOFF")
# NAME = value for the shell items: a real with an optional E, D or Q
# exponent, perhaps repeated (1*90E3).  A value written otherwise (Inf) is not
# taken, rather than taken in part.
SHELL_ITEM = re.compile(r"\b(" + "|".join(SHELL_ITEMS) +
                        r")\s*=\s*(?:\d+\*)?([-+]?(?:\d+\.?\d*|\.\d+)(?:[EDQ][-+]?\d+)?)(?![\w.*])", re.IGNORECASE)
# The NML_GR_INPUT group: from its opening line to the "/" or "&END" that closes it.
SHELL_GROUP = re.compile(r"^[ \t]*[&$]NML_GR_INPUT(?![A-Za-z0-9_])(.*?)[/&$]",
                         re.IGNORECASE | re.MULTILINE | re.DOTALL)

GROUND = dict(color="orange", linestyle="-", linewidth=1.5)
SHELL = dict(color="crimson", linestyle="--", linewidth=1.2)


def fail(path, reason):
    """Ends the run with one line that names the file and the reason."""
    sys.exit(f"plot_grid.py: {path}: {reason}")


def read_snapshot(path):
    """The variables of the snapshot at path."""
    try:
        with open(path, "rb") as stream:
            snapshot = scipy.io.loadmat(stream)
    except OSError as error:
        fail(path, error.strerror)
    except Exception:
        # scipy answers a file it cannot read with exceptions of many kinds.
        fail(path, "an empty file" if os.path.getsize(path) == 0 else "not a MAT-file, or one cut short")
    missing = [name for name in DRAWN_FROM if name not in snapshot]
    if missing:
        fail(path, f"not a MAT-file Level 4 snapshot of vorn_create_geo (no variable {missing[0]})")
    return snapshot


class NoShell(Exception):
    """Why a master_nml gives no altitude shell."""


def read_shell(path):
    """GR_I_GALT_LOWBDRY and GR_I_GALT_HICUTOFF (m) of a master_nml.

    Reads only what these two items need: the first NML_GR_INPUT group, "!"
    comments, NAME = value with the name in any case.  The last value named
    counts, as in the program.
    """
    try:
        with open(path, encoding="latin-1") as stream:
            text = "\n".join(line.split("!", 1)[0] for line in stream)
    except OSError as error:
        raise NoShell(error.strerror) from None
    group = SHELL_GROUP.search(text)
    if not group:
        raise NoShell("no NML_GR_INPUT group")
    values = {name.upper(): float(re.sub("[DdQq]", "E", value)) for name, value in SHELL_ITEM.findall(group[1])}
    for name in SHELL_ITEMS:
        if name not in values:
            raise NoShell(f"no number given to {name} in its NML_GR_INPUT group")
    return tuple(values[name] for name in SHELL_ITEMS)


def row(snapshot, name):
    """A 1 x n variable as a flat array."""
    return snapshot[name][0]


def latitude_on_line(p, q):
    """Magnetic latitude (radians) of the point q on field line p.

    q = sin(lat) / (p^2 cos^4(lat)) has one root in latitude between the poles.
    """
    return scipy.optimize.brentq(lambda lat: np.sin(lat) - q * p * p * np.cos(lat) ** 4,
                                 -np.pi / 2, np.pi / 2)


def main():
    parser = argparse.ArgumentParser(description="Draw the grid of a vorn_geometry.mat.")
    parser.add_argument("snapshot", help="the vorn_geometry.mat to draw")
    parser.add_argument("picture", nargs="?", help="PNG to write (default: grid.png beside the snapshot)")
    parser.add_argument("--longitude", type=float, metavar="DEG",
                        help="magnetic longitude of the meridian panel; the nearest of gr_l is taken")
    parser.add_argument("--quantity", default="g_v_volume", metavar="NAME",
                        help="per-voxel variable that fills the outlines (default g_v_volume, "
                             "on a log scale; any other on a linear scale)")
    parser.add_argument("--nml", metavar="FILE",
                        help="master_nml that gives the altitude shell (default: the one beside the snapshot)")
    args = parser.parse_args()
    picture = args.picture or os.path.join(os.path.dirname(args.snapshot), "grid.png")

    s = read_snapshot(args.snapshot)
    gr_p, gr_q, gr_l = row(s, "gr_p"), row(s, "gr_q"), row(s, "gr_l")
    n_voxels = s["g_v_volume"].shape[1]
    if args.quantity not in s or s[args.quantity].shape != (1, n_voxels):
        parser.error(f"{args.quantity} is no per-voxel variable of {args.snapshot}")

    # The shell is configured, not held in the snapshot.  A master_nml beside
    # the snapshot may be some other configuration, so one without the shell
    # costs a warning; one named with --nml must give it.
    nml = args.nml or os.path.join(os.path.dirname(args.snapshot), "master_nml")
    shell = None
    shell_said = "altitude shell not drawn (no master_nml beside the snapshot; --nml names one)"
    if args.nml or os.path.exists(nml):
        try:
            shell = read_shell(nml)
            shell_said = f"altitude shell {shell[0] / 1e3:g} to {shell[1] / 1e3:g} km ({nml})"
        except NoShell as reason:
            if args.nml:
                fail(nml, reason)
            print(f"plot_grid.py: warning: {nml}: {reason}; the altitude shell is not drawn", file=sys.stderr)
            shell_said = f"altitude shell not drawn ({nml} does not give it)"

    # The cell table indexed (ip, iq, il); a positive value is a voxel number.
    stat = np.reshape(s["gr_stat"], s["gr_stat_dim"][0], order="F")

    # The cells of column il lie between gr_l[il] and gr_l[il + 1], so the
    # last value of gr_l starts no column.  Longitudes compare round the
    # circle: 359 is next to 0.
    if args.longitude is None:
        il = 0
    else:
        apart = (gr_l[:-1] - args.longitude + 180.0) % 360.0 - 180.0
        il = int(np.argmin(np.abs(apart)))
    longitude = gr_l[il]
    column = stat[:, :, il]
    voxels = column[column > 0]  # voxel numbers, from 1

    # Geographic Cartesian = d_rotate x magnetic Cartesian + shift.  The file
    # does not hold the shift (non-zero only for the eccentric dipole), but
    # every voxel centre is stored in both frames, so their difference gives it.
    # A grid without voxels tells no shift; it is taken as zero there.
    rotate = s["d_rotate"]
    centre_g = np.stack([row(s, "g_v_g_x"), row(s, "g_v_g_y"), row(s, "g_v_g_z")])
    centre_m = np.stack([row(s, "g_v_m_x"), row(s, "g_v_m_y"), row(s, "g_v_m_z")])
    shift = (centre_g - rotate @ centre_m).mean(axis=1) if n_voxels else np.zeros(3)

    # Corners 1 to 4 go round the voxel's face at its low longitude, which
    # lies in the meridian plane of gr_l[il].  Into the magnetic frame
    # (inverse of the rotation is its transpose: row @ rotate), then onto
    # the plane: signed distance from the dipole axis and height.
    corners_g = s["agrid"][:, voxels - 1].T.reshape(len(voxels), 8, 3)[:, :4, :]
    corners_m = (corners_g - shift) @ rotate
    towards = np.array([np.cos(np.radians(longitude)), np.sin(np.radians(longitude))])
    outlines = np.stack([corners_m[..., :2] @ towards, corners_m[..., 2]], axis=-1) / RE

    figure, (meridian, world) = plt.subplots(1, 2, figsize=(15, 6.5), width_ratios=[1, 1.5],
                                          layout="constrained")

    # The view: every outline and the dipole axis, with a margin; without a
    # voxel at this longitude, the Earth's half and the shell.
    reach = 1.0 + max(shell or (0.0,)) / RE
    view = outlines.reshape(-1, 2) if len(voxels) else np.array([[0.0, -reach], [reach, reach]])
    left, right = min(0.0, view[:, 0].min()), view[:, 0].max()
    low, high = view[:, 1].min(), view[:, 1].max()
    margin = 0.05 * max(right - left, high - low)
    meridian.set_xlim(left - margin, right + margin)
    meridian.set_ylim(low - margin, high + margin)
    meridian.set_aspect("equal")

    # The ground and the shell are spheres about the Earth's centre, which is
    # off the dipole centre in the eccentric frame; the plane cuts each in a
    # circle.  The Earth's disc lies over the field lines, whose ends below the
    # ground tell nothing, and under the voxels; the circles lie over the
    # voxels, to show how far below the ground and beyond the shell they reach.
    earth = -shift @ rotate
    normal = np.array([-towards[1], towards[0]])
    earth_in_plane = np.array([earth[:2] @ towards, earth[2]]) / RE
    earth_off_plane = earth[:2] @ normal / RE

    def cut(altitude, **style):
        radius = np.sqrt((1.0 + altitude / RE) ** 2 - earth_off_plane ** 2)
        return meridian.add_patch(Circle(earth_in_plane, radius, fill=False, zorder=3, **style))

    meridian.add_patch(Circle(earth_in_plane, np.sqrt(1.0 - earth_off_plane ** 2),
                              facecolor="lightsteelblue", edgecolor="none", zorder=1.5))
    lines = [cut(0.0, label="ground", **GROUND)]
    if shell:
        lines.append(cut(shell[0], label=f"altitude shell, {shell[0] / 1e3:g} to {shell[1] / 1e3:g} km", **SHELL))
        cut(shell[1], **SHELL)
    # Centre left is on the Earth's disc, where no voxel is.
    meridian.legend(handles=lines, loc="center left")

    # Field lines r = p Re cos^2(lat), from the lowest to the highest q.  The
    # outermost lines reach far beyond the view (over the pole, thousands of
    # Earth radii); the axes clip them.
    for p in gr_p:
        lat = np.linspace(latitude_on_line(p, gr_q[0]), latitude_on_line(p, gr_q[-1]), 2000)
        r = p * np.cos(lat) ** 2
        meridian.plot(r * np.cos(lat), r * np.sin(lat), color="0.6", linewidth=0.5, zorder=1)

    quantity = row(s, args.quantity)[voxels - 1]
    # Volumes span decades; a log scale needs at least one value.
    logarithmic = args.quantity == "g_v_volume" and len(voxels) > 0
    norm = LogNorm() if logarithmic else Normalize()
    cells = PolyCollection(outlines, array=quantity, norm=norm, cmap="viridis",
                           edgecolors="black", linewidths=0.3, zorder=2)
    meridian.add_collection(cells)
    # A colour bar tells nothing without a value.
    if len(voxels):
        label = "voxel volume (m³)" if args.quantity == "g_v_volume" else args.quantity
        bar = figure.colorbar(cells, ax=meridian, label=label, shrink=0.8)
        if logarithmic:
            # Volumes of a grid may span less than two decades: label the 2, 3, 5 ticks too.
            bar.ax.yaxis.set_minor_formatter(LogFormatterSciNotation(minor_thresholds=(2, 0.5)))
    meridian.axvline(0.0, color="black", linewidth=0.5)
    meridian.set_xlabel("distance from the dipole axis (Earth radii)")
    meridian.set_ylabel("height above the magnetic equator (Earth radii)")
    title = (f"magnetic longitude {longitude:g}° (column {il + 1} of gr_stat): "
             f"{len(voxels) if n_voxels else 'no'} voxels")
    if s["gr_polar_flag"][0, 0] == 1:
        # Over the pole the outermost cells end on the dipole axis, where they
        # meet the cells half a circle away (which would lie left of the axis).
        title += "\nthe cells at the axis meet those half a circle away"
    meridian.set_title(title)

    # The map: where the voxels are.  Drawn from the lowest up, so a spot
    # shows the highest voxel above it, which is how far the shell reaches.
    altitude = (row(s, "g_v_g_radius") - RE) / 1e3
    order = np.argsort(altitude)
    dots = world.scatter(row(s, "g_v_g_longitude")[order], row(s, "g_v_g_latitude")[order],
                         c=altitude[order], s=4, linewidths=0, cmap="plasma", zorder=2)
    if n_voxels:
        label = "altitude of the voxel centre (km); lines: " + ("ground, shell" if shell else "ground")
        bar = figure.colorbar(dots, ax=world, label=label, shrink=0.8)
        # The centres of the lowest voxels lie below the ground: the bar marks
        # the ground and the shell as the meridian panel draws them.
        bar.ax.axhline(0.0, **GROUND)
        for edge in shell or ():
            bar.ax.axhline(edge / 1e3, **SHELL)
    # The voxels of the left panel get a grey ring underneath, which leaves
    # their altitude colour in sight.
    world.scatter(row(s, "g_v_g_longitude")[voxels - 1], row(s, "g_v_g_latitude")[voxels - 1],
                  s=30, color="0.75", linewidths=0, zorder=1)
    world.set_xlim(0, 360)
    world.set_ylim(-90, 90)
    world.set_xticks(range(0, 361, 60))
    world.set_yticks(range(-90, 91, 30))
    world.set_xlabel("geographic longitude (°)")
    world.set_ylabel("geographic latitude (°)")
    world.set_title("voxel centres (grey ring: the voxels drawn on the left)")

    # What the file says the grid is, in words, under the counts.
    if np.allclose(rotate, np.eye(3)):
        frame = "geographic frame"
    elif n_voxels == 0:
        frame = "dipole frame (no voxel to tell its shift)"
    elif np.linalg.norm(shift) > 1.0:
        frame = f"eccentric dipole, {np.linalg.norm(shift) / 1e3:.0f} km off the Earth's centre"
    else:
        frame = "centred dipole"
    if s["gr_2d"][0, 0] == 1:
        extent = "one longitude"
    elif s["gr_glb"][0, 0] == 1:
        extent = "full circle"
    else:
        extent = f"regional, {gr_l[0]:g}° to {gr_l[-1]:g}°"
    if s["gr_polar_flag"][0, 0] == 1:
        extent += ", over the pole"
    figure.suptitle(f"{os.path.basename(args.snapshot)}: {len(gr_p)} field lines, "
                    f"{len(gr_q)} positions along the lines, {len(gr_l)} magnetic longitudes, "
                    f"{n_voxels or 'no'} voxels\n{extent}; {frame}")
    try:
        figure.savefig(picture, dpi=100, format="png")
    except OSError as error:
        fail(picture, error.strerror)

    # What was drawn, for the reader.
    centres = f"voxel centres from {altitude.min():.0f} to {altitude.max():.0f} km" if n_voxels else "no voxels"
    print(f"drew {len(voxels)} voxel outlines at magnetic longitude {longitude:g} (column {il + 1} of gr_stat)")
    print(f"{shell_said}; {centres}")
    print(f"wrote {picture}")


if __name__ == "__main__":
    main()
