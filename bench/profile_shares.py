#!/usr/bin/env python3
"""Charges each sample of a profile to the innermost project code on its stack and prints the share
of each part of the project.

  perf record -e cpu-clock --call-graph dwarf,16384 -o run.data BINARY ARGS...
  perf script -i run.data -F comm,tid,ip,sym,dso > run.txt
  nm -l --defined-only BINARY | awk '$2 ~ /^[tTwW]$/' > symbols.txt
  bench/profile_shares.py run.txt symbols.txt BINARY-FILE-NAME

A frame belongs to the part whose source folder defines the function around its address."""
import bisect, re, sys
if len(sys.argv) != 4:
    sys.exit(__doc__)
script, nmfile, binary = sys.argv[1:4]
addrs, files, names = [], [], []
for line in open(nmfile):
    head, _, where = line.rstrip('\n').partition('\t')
    parts = head.split(' ', 2)
    addrs.append(int(parts[0], 16)); names.append(parts[2]); files.append(where.split(':')[0])
order = sorted(range(len(addrs)), key=lambda i: addrs[i])
addrs = [addrs[i] for i in order]; files = [files[i] for i in order]; names = [names[i] for i in order]
PARTS = [('sim/tw5864/h264/', 'card model: H.264 encoder'), ('sim/clock', 'clock'), ('sim/', 'card model: rest'),
         ('driver/', 'driver'), ('platform/ks/user/', 'user-mode door (client)'), ('platform/ks/', 'kernel streaming layer (incl. door server)'),
         ('platform/kernel/registry/', 'registry'), ('platform/kernel/', 'kernel layer'), ('platform/', 'other platform'),
         ('tools/capture/', 'application (capture client)'), ('host/', 'host'), ('bench/', 'benchmark')]
def part_of(path, name):
    norm = re.sub(r'^.*?/\.\./\.\./', '', path)
    for prefix, label in PARTS:
        if norm.startswith(prefix) or ('/' + prefix) in path: return label
    if 'Clock' in name: return 'clock'
    return None
counts, total = {}, 0
def finish(frames):
    global total
    if not frames: return
    total += 1
    label = 'outside project code (libc, kernel, thread start)'
    for ip, dso in frames:
        if dso.endswith(binary + ')'):
            i = bisect.bisect_right(addrs, ip) - 1
            if i >= 0:
                p = part_of(files[i], names[i])
                if p: label = p; break
    counts[label] = counts.get(label, 0) + 1
frames = None
for line in open(script):
    if not line.startswith('\t') and line.strip():
        finish(frames); frames = []
    elif line.strip() and frames is not None:
        f = line.split()
        try: frames.append((int(f[0], 16), f[-1]))
        except ValueError: pass
finish(frames)
for label, n in sorted(counts.items(), key=lambda kv: -kv[1]):
    print(f"{100.0 * n / total:5.1f} %  {label}")
print(f"{total} samples")
