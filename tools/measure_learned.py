#!/usr/bin/env python3
"""Measures the learned filter on a labelled mail corpus, with the rules, without them, and
both together, on mail it did not learn from.

    tools/measure_learned.py CORPUS --nettoriad build/bin/nettoriad [--rules DATA]
                             [--seed-file FILE]... [--folds K] [--cutoff X] [--work DIR]
                             [--check DIR] [--alone] [--dump FILE]
    tools/measure_learned.py CORPUS --nettoriad build/bin/nettoriad --halves --check DIR
                             [--curve] [--draws N]

CORPUS holds ham/ and spam/, one message a file. The corpus is split as tools/make_rules.py
splits it: into K folds by message name, and once more by date (learned on the mail before
the spam's median date, measured on the later mail). For each split the program itself
learns the training part (`nettoriad --learn-spam ... --learn-ham ...`) and judges the
held-out part (`nettoriad --classify --score`):

1. the learned filter alone, every other test off: the scores of the held-out messages,
   the highest score of a legitimate message on each split, and the spam caught at a range
   of cut-offs, from which the cut-off is chosen (the lowest that deletes no legitimate
   message on any split, rounded up);
2. at the default options and at each wizard level: the rules alone, the learned filter
   alone (no rules), and both; the rules are those of DATA (default: data/), or, with
   --seed-file, those that make_rules.py chooses on each split's training part.

With --halves, the measure of the settings people keep instead: the older half of the
spam and of the legitimate mail (by date) is learned, the newer half judged, with the
shipped rules (--rules) at level 2 and at the default options, without and with the learned
filter at its default cut-off; the legitimate messages of --check count apart as hard
legitimate mail (newsletters, commercial mail people asked for), judged with the same
store. Each table row says which tests deleted the legitimate messages. --curve adds the
learning curve: stores learned from 200, 400 and 800 messages of each kind of the older half
(as many spam as there are), and from all its spam beside as many legitimate messages, in
--draws random draws, and from all of it.

Prints Markdown tables.
"""

import argparse
import collections
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_rules as mr  # noqa: E402

CUTOFFS = [0.9, 0.95, 0.98, 0.99, 0.995, 0.998, 0.999, 0.9995, 0.9999]

# Only the learned filter: every heuristic and rule test off; the body lines the settings
# fetch (50 at level 2, 20 at level 1; by default and at level 0 none, and without body text
# the learned filter does not judge).
def alone_ini(lines):
    return ("[Nettoria]\r\nReadLines=%d\r\n[Rules]\r\nNoFrom=0\r\nNoTo=0\r\nSelf=0\r\n"
            "MaxDest=0\r\nNoSubj=0\r\nSubjSpaces=0\r\nCheckFrom=0\r\nCheckDomain=0\r\n"
            "CheckSubject=0\r\nCheckTLD=0\r\nWABFriends=0\r\n" % lines)


LINES = [50, 20]

LEARNED_REASON = "Filtro statistico ("


def with_learning(ini, enabled, cutoff=None):
    """The settings text with the learned filter's keys in its [Rules] section (the
    program's own cut-off when `cutoff` is None)."""
    keys = "Learn=%d\r\n" % enabled
    if cutoff is not None:
        keys += "LearnCutoff=%s\r\n" % cutoff
    if "[Rules]\r\n" in ini:
        return ini.replace("[Rules]\r\n", "[Rules]\r\n" + keys, 1)
    return ini + "[Rules]\r\n" + keys


class Program:
    """One program folder of nettoriad, with its own store."""

    def __init__(self, nettoriad, work, name):
        self.nettoriad = nettoriad
        self.folder = os.path.join(work, name)
        shutil.rmtree(self.folder, ignore_errors=True)
        os.makedirs(self.folder)
        self.env = dict(os.environ)
        # No address book, no profile of the user's: no sender counts as a friend.
        for var, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "cfg")):
            self.env[var] = os.path.join(work, sub)
            os.makedirs(self.env[var], exist_ok=True)

    def settings(self, ini, rules=None, tlds=None):
        with open(os.path.join(self.folder, "nettoria.ini"), "w", newline="") as f:
            f.write(ini)
        mr.write_rules(os.path.join(self.folder, "rules.ini"), rules or {}, "", {})
        mr.write_tlds(os.path.join(self.folder, "TLD.ini"), tlds or {})

    def learn(self, spam, ham):
        self.settings(with_learning(mr.level_ini(1, 1, 10, 1, 1, 1, 50), 1, 0.99))
        for f in os.listdir(self.folder):
            if f.startswith("tokens.db"):
                os.remove(os.path.join(self.folder, f))
        subprocess.run([self.nettoriad, "--folder", self.folder, "--learn-spam"] + spam
                       + ["--learn-ham"] + ham, env=self.env, check=True,
                       stdout=subprocess.DEVNULL)

    def classify(self, files):
        """{path: (spam?, [reasons], score or None)}"""
        verdicts = {}
        for start in range(0, len(files), 500):
            out = subprocess.run([self.nettoriad, "--folder", self.folder, "--classify",
                                  "--score"] + files[start:start + 500], env=self.env,
                                 check=True, stdout=subprocess.PIPE).stdout.decode("utf-8",
                                                                                    "replace")
            for line in out.splitlines():
                parts = line.split("\t")
                if len(parts) == 4:
                    reasons = parts[2].split(" | ") if parts[2] else []
                    score = None if parts[3] == "-" else float(parts[3])
                    verdicts[parts[1]] = (parts[0] == "SPAM", reasons, score)
                elif parts[0] == "error":
                    sys.exit("nettoriad: " + line)
        return verdicts


def choose_rules(nettoriad, work, ham, spam, splits, seed_files):
    """The rules make_rules.py chooses on each split's training part."""
    flt = mr.Filter(nettoriad, os.path.join(work, "rules"))
    seeds = set()
    for path in seed_files:
        seeds |= mr.read_seed_file(path)
    cands = mr.candidates(spam, False, mr.own_domains(ham + spam))
    for sec, r in seeds:
        cands[sec] = sorted(set(cands[sec]) | {r})
    met = flt.matches(cands, ham + spam)
    chosen = []
    for _, train in splits:
        train_ham = [p for p in ham if train(p)]
        chosen.append(mr.clean(flt, mr.choose(met, train_ham, [p for p in spam if train(p)],
                                              seeds), train_ham))
    return chosen


def by_learned(reasons):
    return any(r.startswith(LEARNED_REASON) for r in reasons)


# What a report line says, without the rule it names: "Filtro statistico (0,999)" and
# "Mittente 'x' indesiderato" count as the learned filter and as a rule.
def reason_kind(reason):
    if reason.startswith(LEARNED_REASON):
        return "learned filter"
    if "'" in reason or reason.startswith(("Testo indesiderato", "Ricevuto tramite TLD",
                                             "Mittente da TLD")):
        return "rule"
    return reason


def deletions(verdicts, files):
    """How many of `files` were deleted, and by what (the first reason of each)."""
    deleted = [p for p in files if verdicts[p][0]]
    kinds = collections.Counter(reason_kind(verdicts[p][1][0]) for p in deleted)
    return len(deleted), kinds


HALVES_SETTINGS = [("level 2", mr.level_ini(1, 1, 10, 1, 1, 1, 50)), ("default", "")]


def older_newer(files, dates):
    ordered = sorted(files, key=lambda p: (dates[p], p))
    return ordered[:len(ordered) // 2], ordered[len(ordered) // 2:]


def halves(args, nettoriad, work, ham, spam, rules, tlds):
    dates = {p: mr.date_of(p) for p in ham + spam}
    old_ham, new_ham = older_newer(ham, dates)
    old_spam, new_spam = older_newer(spam, dates)
    hard = sorted(os.path.join(args.check, n) for n in os.listdir(args.check))
    program = Program(nettoriad, work, "halves")
    program.learn(old_spam, old_ham)
    judged = new_ham + new_spam + hard
    print("Learned from the older half (%d spam, %d legitimate), judged on the newer half "
          "(%d spam, %d legitimate) and on %d hard legitimate messages (%s).\n"
          % (len(old_spam), len(old_ham), len(new_spam), len(new_ham), len(hard), args.check))
    print("| Setting | spam caught | legitimate deleted | hard legitimate deleted |")
    print("|---|---:|---:|---:|")
    for setting, ini in HALVES_SETTINGS:
        for learn in (0, 1):
            program.settings(with_learning(ini, learn), rules, tlds)
            v = program.classify(judged)
            caught = sum(1 for p in new_spam if v[p][0])
            easy, easy_kinds = deletions(v, new_ham)
            tough, tough_kinds = deletions(v, hard)
            why = lambda kinds: (" (" + ", ".join("%s %d" % kv for kv in sorted(kinds.items()))
                                 + ")") if kinds else ""
            print("| %s, %s | %.1f %% | %d%s | %d%s |"
                  % (setting, "trained" if learn else "learned filter off",
                     100.0 * caught / len(new_spam), easy, why(easy_kinds), tough,
                     why(tough_kinds)))
    print()
    if not args.curve:
        return
    print("Learning curve: stores learned from part of the older half, judged as above "
          "(learned filter on); spam caught / legitimate deleted by the learned filter / hard "
          "legitimate deleted by it, one cell per draw.\n")
    print("| Learned (spam + legitimate) | Setting | draws |")
    print("|---|---|---|")
    # Legitimate messages beside (at most) as many spam; "balanced" is all the older spam
    # beside as many legitimate messages, as a store learned from a balanced sample.
    sizes = [200, "balanced", 400, 800, None]
    for size in sizes:
        draws = 1 if size is None else args.draws
        if size == "balanced":
            size = len(old_spam)
        cells = collections.defaultdict(list)
        for draw in range(draws):
            rng = random.Random(draw)
            s_part = old_spam if size is None else rng.sample(old_spam, min(size, len(old_spam)))
            h_part = old_ham if size is None else rng.sample(old_ham, min(size, len(old_ham)))
            program.learn(s_part, h_part)
            for setting, ini in HALVES_SETTINGS:
                program.settings(with_learning(ini, 1), rules, tlds)
                v = program.classify(judged)
                caught = sum(1 for p in new_spam if v[p][0])
                by_learned = lambda files: sum(1 for p in files
                                               if v[p][0] and by_learned_only(v[p][1]))
                cells[setting].append("%.1f %% / %d / %d" % (100.0 * caught / len(new_spam),
                                                            by_learned(new_ham), by_learned(hard)))
        label = "all (%d + %d)" % (len(old_spam), len(old_ham)) if size is None else \
            "%d + %d" % (min(size, len(old_spam)), size)
        for setting, _ in HALVES_SETTINGS:
            print("| %s | %s | %s |" % (label, setting, "; ".join(cells[setting])))
    print()


def by_learned_only(reasons):
    return bool(reasons) and all(r.startswith(LEARNED_REASON) for r in reasons)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("corpus")
    ap.add_argument("--nettoriad", required=True)
    ap.add_argument("--rules", default=os.path.join(os.path.dirname(__file__), "..", "data"),
                    help="the rule files measured with the learned filter (default: data/)")
    ap.add_argument("--seed-file", metavar="FILE", action="append", default=[],
                    help="choose the rules on each split's training part as make_rules.py "
                    "does, with these hand-written rules, instead of using those of --rules")
    ap.add_argument("--folds", type=int, default=5)
    ap.add_argument("--cutoff", type=float, help="the cut-off of the tables of part 2 "
                    "(default: the one chosen in part 1)")
    ap.add_argument("--work", help="working folder (default: a temporary one)")
    ap.add_argument("--alone", action="store_true", help="measure the learned filter alone only")
    ap.add_argument("--dump", metavar="FILE", help="write every held-out message's score here")
    ap.add_argument("--check", metavar="DIR", help="also judge the legitimate messages of DIR "
                    "with everything learned (e.g. tools/commercial_mail)")
    ap.add_argument("--halves", action="store_true", help="the measure of the settings people "
                    "keep: older half learned, newer half judged (needs --check)")
    ap.add_argument("--curve", action="store_true", help="with --halves, the learning curve")
    ap.add_argument("--draws", type=int, default=3, help="random draws per size of --curve")
    args = ap.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="measure_learned.")
    nettoriad = os.path.abspath(args.nettoriad)
    listing = lambda kind: sorted(os.path.join(args.corpus, kind, n)
                                  for n in os.listdir(os.path.join(args.corpus, kind)))
    ham, spam = listing("ham"), listing("spam")
    k = args.folds
    rules, tlds = mr.read_rules(args.rules)
    if args.halves:
        if not args.check:
            sys.exit("--halves needs --check DIR")
        halves(args, nettoriad, work, ham, spam, rules, tlds)
        if not args.work:
            shutil.rmtree(work)
        return

    splits = [("fold %d" % (f + 1), lambda p, f=f: mr.fold_of(p, k) != f) for f in range(k)]
    dates = {p: mr.date_of(p) for p in ham + spam}
    cut = sorted(dates[p] for p in spam)[len(spam) // 2]
    splits.append(("time split", lambda p: dates[p] < cut))

    # 1. The learned filter alone: scores of the held-out mail.
    programs = []
    scores = []  # per split: (ham scores, spam scores)
    for name, train in splits:
        program = Program(nettoriad, work, name.replace(" ", "_"))
        program.learn([p for p in spam if train(p)], [p for p in ham if train(p)])
        test_ham = [p for p in ham if not train(p)]
        test_spam = [p for p in spam if not train(p)]
        program.settings(with_learning(alone_ini(LINES[0]), 1, 1.0))
        verdicts = program.classify(test_ham + test_spam)
        scores.append(([verdicts[p][2] for p in test_ham], [verdicts[p][2] for p in test_spam]))
        # The highest legitimate score with fewer body lines too.
        for lines in LINES[1:]:
            program.settings(with_learning(alone_ini(lines), 1, 1.0))
            fewer = program.classify(test_ham)
            scores[-1][0].extend(fewer[p][2] for p in test_ham)
        if args.dump:
            with open(args.dump, "a") as f:
                for kind, files in (("ham", test_ham), ("spam", test_spam)):
                    f.write("".join("%s\t%s\t%s\t%.6f\n" % (name, kind, p, verdicts[p][2])
                                    for p in files))
        programs.append((program, test_ham, test_spam))
        print("%s: learned, held out %d ham and %d spam" % (name, len(test_ham), len(test_spam)),
              file=sys.stderr)

    print("Learned filter alone, on the held-out part: spam caught / legitimate messages "
          "deleted, at each cut-off.\n")
    print("| Cut-off | " + " | ".join(n for n, _ in splits[:k]) + " | all folds | time split |")
    print("|---:|" + "---:|" * (k + 2))
    cell = lambda hs, ss, c: "%.1f %% / %d" % (100.0 * sum(s >= c for s in ss) / len(ss),
                                               sum(h >= c for h in hs))
    for c in CUTOFFS:
        cells = [cell(hs, ss, c) for hs, ss in scores[:k]]
        cells.append(cell([h for hs, _ in scores[:k] for h in hs],
                          [s for _, ss in scores[:k] for s in ss], c))
        cells.append(cell(*scores[k], c))
        print("| %s | %s |" % (c, " | ".join(cells)))
    highest = [max(hs) for hs, _ in scores]
    print("\nHighest score of a legitimate message: "
          + ", ".join("%s %.6f" % (n, h) for (n, _), h in zip(splits, highest)))
    safe = [c for c in CUTOFFS if c > max(highest)]
    chosen = args.cutoff or (safe[0] if safe else 1.0)
    print("Lowest cut-off above all of them: %s; measured below with %s.\n"
          % (safe[0] if safe else "none", chosen))

    if args.check:
        whole = Program(nettoriad, work, "whole")
        whole.learn(spam, ham)
        checked = sorted(os.path.join(args.check, n) for n in os.listdir(args.check))
        print("Legitimate messages of %s, judged with all the corpus learned, by body lines "
              "fetched (%s):\n" % (args.check, ", ".join(map(str, LINES))))
        results = []
        for lines in LINES:
            whole.settings(with_learning(alone_ini(lines), 1, 1.0))
            results.append(whole.classify(checked))
        for p in checked:
            print("- %s: %s" % (os.path.basename(p),
                               ", ".join("%.4f" % r[p][2] for r in results)))
        print()
    if args.alone:
        return
    # 2. With the rules and the heuristics, at each setting.
    per_split = None
    if args.seed_file:
        per_split = choose_rules(nettoriad, work, ham, spam, splits, args.seed_file)
    rows = collections.defaultdict(list)
    for i, (program, test_ham, test_spam) in enumerate(programs):
        if per_split:
            rules, tlds = mr.split(per_split[i]), {}
        for label, use_rules, learn in (("rules alone", True, 0), ("learned alone", False, 1),
                                        ("both", True, 1)):
            for setting, ini in mr.SETTINGS:
                program.settings(with_learning(ini, learn, chosen),
                                 rules if use_rules else None, tlds if use_rules else None)
                verdicts = program.classify(test_ham + test_spam)
                caught = sum(1 for p in test_spam if verdicts[p][0])
                deleted = [p for p in test_ham if verdicts[p][0]]
                learned = sum(1 for p in deleted if by_learned(verdicts[p][1]))
                rows[(label, setting)].append((caught, len(deleted), learned, len(test_spam)))
    print("Spam caught / legitimate messages deleted (of which by the learned filter), "
          "with the cut-off %s.\n" % chosen)
    print("| Filter | Setting | " + " | ".join(n for n, _ in splits[:k])
          + " | all folds | time split |")
    print("|---|---|" + "---:|" * (k + 2))
    fmt = lambda c, d, l, n: "%.1f %% / %d (%d)" % (100.0 * c / n, d, l)
    for label in ("rules alone", "learned alone", "both"):
        for setting, _ in mr.SETTINGS:
            figs = rows[(label, setting)]
            cells = [fmt(*f) for f in figs[:k]]
            cells.append(fmt(*(sum(f[i] for f in figs[:k]) for i in range(4))))
            cells.append(fmt(*figs[k]))
            print("| %s | %s | %s |" % (label, setting, " | ".join(cells)))
    if not args.work:
        shutil.rmtree(work)


if __name__ == "__main__":
    main()
