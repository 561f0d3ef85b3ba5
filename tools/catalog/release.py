"""make-release-catalog: enrich, grow, build the snapshot and the deltas users
receive, and write the download site's catalog folder (index.json and the
delta files). Prints what changed per kind and the delta's size."""
import datetime
import json
import os
import shutil
import subprocess
import tempfile
import time

import enrich
import grow
import shiki
import snapshot
import tmdb
from sources import Sources, SourceError

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def now_version():
    return datetime.datetime.now(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M")


def compact(version):
    return version.replace("-", "").replace(":", "")


def base_from_git(ref, folder, into):
    """The snapshot of the sources as committed at `ref` (what that release carries)."""
    rel = os.path.relpath(os.path.abspath(folder), ROOT)
    names = subprocess.run(["git", "-C", ROOT, "ls-tree", "--name-only", f"{ref}:{rel}"],
                           check=True, capture_output=True, text=True).stdout.split()
    src = os.path.join(into, "base-sources")
    os.makedirs(src)
    for name in names:
        if name.endswith(".tsv") or name == "version.txt":
            blob = subprocess.run(["git", "-C", ROOT, "show", f"{ref}:{rel}/{name}"],
                                  check=True, capture_output=True).stdout
            with open(os.path.join(src, name), "wb") as f:
                f.write(blob)
    out = os.path.join(into, "base.json.gz")
    snapshot.build(src, out)
    return out


def publish(out, base_path, base_version, new_path, new_version):
    """Keeps both snapshots under out/snapshots, writes one delta per known base
    against the new snapshot, and the index naming them."""
    snaps = os.path.join(out, "snapshots")
    os.makedirs(snaps, exist_ok=True)
    for version, path in ((base_version, base_path), (new_version, new_path)):
        kept = os.path.join(snaps, compact(version) + ".json.gz")
        if os.path.abspath(path) != os.path.abspath(kept):
            shutil.copyfile(path, kept)
    index_path = os.path.join(out, "index.json")
    bases = {base_version}
    if os.path.exists(index_path):
        with open(index_path, encoding="utf-8") as f:
            bases |= set(json.load(f).get("deltas", {}))
    deltas, main = {}, None
    for b in sorted(bases):
        kept = os.path.join(snaps, compact(b) + ".json.gz")
        if b == new_version or not os.path.exists(kept):
            continue
        name = f"delta-{compact(b)}.json.gz"
        d = snapshot.delta(kept, new_path, os.path.join(out, name))
        deltas[b] = name
        if b == base_version:
            main = (d, os.path.getsize(os.path.join(out, name)), name)
    tmp = index_path + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        json.dump({"latest": new_version, "deltas": deltas}, f, ensure_ascii=False, indent=1)
        f.write("\n")
    os.replace(tmp, index_path)
    return main


def open_apis(cache, max_age, use_tmdb=True, use_shiki=True):
    apis = {}
    if use_tmdb:
        apis["tmdb"] = tmdb.client(cache, max_age)
    if use_shiki:
        apis["shiki"] = shiki.client(cache, max_age)
    return apis


def shown_path(path):
    rel = os.path.relpath(path)
    return path if rel.startswith("..") else rel


def summary(sources, report, main, apis, review_path, seconds):
    lines = ["", "kind     rows  matched  unmatched  changed  added"]
    rows = sources.rows()
    for kind in enrich.KIND_ORDER:
        c = report.count[kind]
        n = sum(1 for r in rows if r.kind == kind)
        lines.append(f"{kind:6s} {n:6d} {c['matched']:8d} {c['unmatched']:10d} {c['changed']:8d} {c['added']:6d}")
    if main:
        d, size, name = main
        lines.append(f"{snapshot.delta_text(d)}; {size:,} bytes ({name})")
    lines.append(f"review list: {len(report.review)} rows ({review_path})")
    lines.append("requests: " + enrich.requests_text(apis))
    lines.append(f"time: {seconds:.0f} s")
    return "\n".join(lines)


def make_release_catalog(args):
    began = time.monotonic()
    work = tempfile.mkdtemp(prefix="lanto-catalog-")
    try:
        folder, out = args.sources, args.out
        if args.dry_run:  # everything on copies; nothing outside the temporary folder changes
            folder = shutil.copytree(args.sources, os.path.join(work, "sources"))
            out = os.path.join(work, "out")
        base = args.base or base_from_git(args.base_ref, args.sources, work)
        base_version = snapshot.read_gz(base)["version"]
        sources = Sources(folder)
        apis = open_apis(args.cache, args.max_age, not args.no_tmdb, not args.no_shiki)
        report = enrich.Report()
        review_path = os.path.join(folder, "review.txt")
        enrich.enrich(sources, apis, report, only=args.only, review_path=review_path)
        if not args.no_grow:
            grow.grow(sources, apis, report, args.targets)
        version = args.version or now_version()
        if version <= base_version:
            raise SourceError(f"the new version {version} is not after the base {base_version}")
        with open(os.path.join(folder, "version.txt"), "w", encoding="utf-8") as f:
            f.write(version + "\n")
        new_path = os.path.join(work, "new.json.gz")
        snapshot.build(folder, new_path)
        main = publish(out, base, base_version, new_path, version)
        text = summary(sources, report, main, apis, shown_path(review_path), time.monotonic() - began)
        print(("dry run: nothing was written\n" if args.dry_run else "") + text.lstrip("\n"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
