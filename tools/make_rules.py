#!/usr/bin/env python3
"""Re-makes the shipped rules (data/rules.ini, data/TLD.ini) from a labelled mail corpus.

    tools/make_rules.py CORPUS --nettoriad build/bin/nettoriad [--seed-file FILE]...
                       [--seeds DATA] [--write DATA] [--compare DATA] [--body] [--folds K]
                       [--work DIR]

CORPUS holds ham/ and spam/, one message a file. The method measures generalisation:

1. Candidates are cut from the spam: sender addresses, the senders' own domains, subject
   phrases of several words (optionally long body phrases); to them come hand-written rules
   (--seed-file, e.g. tools/rule_seeds.txt) and the rules of another set (--seeds) except the
   kinds that misfire on mail they were not chosen on.
2. Which candidate a message meets is asked of the filter itself: `nettoriad --classify`
   runs over the corpus with every candidate as a rule; each report line names the rule that
   matched, which is then taken out and the message judged again ("peeling") until no rule
   matches. Nothing of the filter's matching is redone here.
3. The corpus is split into k folds by message name, and once more by date (the earlier
   half of the spam and the mail of the same time against the later). For each split, rules
   are chosen on one part only (a rule must delete no ham there; see choose() and clean()),
   and the chosen set is measured on the other part with the real filter, at the default
   options and at each wizard level.
4. The shipped set is chosen the same way on the whole corpus, keeping only rules that most
   fold splits chose too. No top-level domain is checked: one matches every relay host of
   its country, so it deletes ordinary mail that merely passed a server there.

Prints the figures as Markdown; --write stores the new rule files into a data folder
(keeping its [Regole] and [Web] sections, the version raised); --compare measures the rule
files of another data folder (the old set) on the same splits.
"""

import argparse
import collections
import configparser
import datetime
import email.utils
import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile

# Mail providers and public services: a rule naming one deletes every user's mail there.
PROVIDERS = {
    "aol.com", "hotmail.com", "msn.com", "yahoo.com", "yahoo.co.uk", "yahoo.fr", "yahoo.de",
    "yahoo.it", "yahoo.com.au", "yahoo.ca", "yahoo.co.jp", "yahoo.com.cn", "yahoo.co.kr",
    "gmail.com", "googlemail.com", "excite.com", "lycos.com", "netscape.net", "netscape.com",
    "mail.com", "email.com", "usa.net", "juno.com", "netzero.net", "earthlink.net",
    "compuserve.com", "prodigy.net", "attbi.com", "att.net", "comcast.net", "verizon.net",
    "rr.com", "sbcglobal.net", "bellsouth.net", "pacbell.net", "mindspring.com", "cox.net",
    "charter.net", "optonline.net", "btinternet.com", "btopenworld.com", "freeserve.co.uk",
    "ntlworld.com", "blueyonder.co.uk", "tiscali.co.uk", "wanadoo.fr", "free.fr", "orange.fr",
    "web.de", "gmx.net", "gmx.de", "t-online.de", "libero.it", "tin.it", "virgilio.it",
    "tiscali.it", "tiscalinet.it", "inwind.it", "fastwebnet.it", "alice.it", "hanmail.net",
    "daum.net", "naver.com", "korea.com", "netsgo.com", "sina.com", "sohu.com", "163.com",
    "126.com", "21cn.com", "yeah.net", "china.com", "hinet.net", "seed.net.tw",
    "rediffmail.com", "bigfoot.com", "iname.com", "altavista.com", "altavista.net",
    "mail.ru", "yandex.ru", "rambler.ru", "terra.com.br", "uol.com.br", "bol.com.br",
    "ig.com.br", "telia.com", "chello.nl", "planet.nl", "home.nl", "xs4all.nl", "sympatico.ca",
    "shaw.ca", "rogers.com", "bigpond.com", "optusnet.com.au", "ozemail.com.au", "paradise.net.nz",
    "yahoogroups.com", "egroups.com", "topica.com", "listbot.com", "sourceforge.net",
    "geocities.com", "tripod.com", "angelfire.com", "aol.net", "mac.com", "me.com", "icloud.com",
    "microsoft.com", "outlook.com", "live.com", "ebay.com", "paypal.com", "amazon.com",
    "example.com", "example.org", "example.net", "localhost.localdomain",
    "caramail.com", "eudoramail.com", "hushmail.com", "consultant.com", "flashmail.com",
    "maktoob.com", "bluemail.dk", "firemail.de", "emailaccount.com", "iafrica.com",
    "freeuk.com", "mail.ru", "bigpond.com", "bigpond.net.au", "postmark.net", "mailcity.com",
    "yahoo.com.hk", "yahoo.com.tw", "yahoo.co.in", "yahoo.es", "excite.co.jp", "netvigator.com",
    "pchome.com.tw", "ms1.hinet.net", "so-net.net.tw", "kornet.net", "thrunet.com",
    "chollian.net", "nate.com", "lycos.co.uk", "lycos.de", "bol.com.br", "terra.es",
    # Access and hosting networks: ordinary mail passes their relays too.
    "covad.net", "concentric.net", "knology.net", "airmail.net", "charterpipeline.net",
    "a2000.nl", "heanet.ie", "interbusiness.it", "hkcable.com.hk", "fibertel.com.ar",
    "btfusion.com", "bigpong.com", "iadfw.net", "mpowercom.net", "freebit.net", "easydns.com",
    "bcentral.com", "interaktif.net.tr", "iplannetworks.net", "cyberec.com", "cninfo.net",
    "mydomain.com", "europeaninternet.com", "rr.com", "ameritech.net", "swbell.net",
    "uu.net", "psi.net", "qwest.net", "above.net", "level3.net", "verio.net", "xo.com",
    "telus.net", "videotron.ca", "home.com", "mediaone.net", "adelphia.net", "cablevision.com",
    "chinanet.cn.net", "cnc.net", "krnic.net", "korea.net", "hananet.net", "shinbiro.com",
    "sonic.net", "mymail.dk", "outblaze.com", "listbuilder.com", "vasoftware.com",
}

# Words too common to make a phrase specific (also the ones of ordinary shop newsletters).
STOPWORDS = set("""a about after all also an and any are as at be been but by can could do
free news offer offers save sale special online email internet
for from get got had has have he her his how i if in into is it its just may me more most my
new no not now of on one only or our out over so some such than that the their them then
there these they this to too up us use was we were what when which who will with would you
your""".split())

# Labels that put a subject down as an advertisement.
ADVERTISING_LABELS = {"adv:", "adv", "[adv]", "(adv)", "ad:", "advertisement:"}

# Addresses of lists and mail systems, not of a sender.
SYSTEM_SENDER = re.compile(r"^(owner-|bounce|mailer-daemon|postmaster|root@|listserv|"
                           r"majordomo)|-(admin|request|bounce|bounces|owner)@")

# Second-level labels under which a country registers names (co.uk, com.br, ne.jp).
SECOND_LEVEL = {"co", "com", "net", "org", "ac", "ne", "or", "go", "gov", "edu", "ad", "gr",
                "ltd", "plc", "nom", "re", "pe", "gob", "mil", "nic", "sch", "info", "biz"}

# The top-level domains TLD.ini lists, all unchecked, for the user to check.
TLDS = [".ar", ".bg", ".biz", ".br", ".by", ".cl", ".cn", ".co", ".cz", ".eg", ".hk", ".hu",
        ".id", ".in", ".info", ".ir", ".jp", ".kr", ".kz", ".lt", ".lv", ".ma", ".my", ".ng",
        ".pe", ".ph", ".pk", ".pl", ".ro", ".ru", ".sg", ".su", ".th", ".tr", ".tw", ".ua",
        ".ve", ".vn", ".yu", ".za"]

# The settings measured: (name, body lines, nettoria.ini text). The levels are the wizard's.
def level_ini(no_to, self_, max_dest, no_subj, tld, wab, lines):
    return ("[Nettoria]\r\nSaveHeaders=0\r\nReadLines=%d\r\n[Rules]\r\nNoFrom=1\r\nNoTo=%d\r\n"
            "Self=%d\r\nMaxDest=%d\r\nNoSubj=%d\r\nSubjSpaces=1\r\nCheckFrom=1\r\n"
            "CheckDomain=1\r\nCheckSubject=1\r\nCheckTLD=%d\r\nWABFriends=%d\r\n"
            % (lines, no_to, self_, max_dest, no_subj, tld, wab))

SETTINGS = [
    ("default", ""),
    ("level 0", level_ini(0, 0, 0, 0, 0, 0, 0)),
    ("level 1", level_ini(1, 0, 30, 0, 1, 1, 20)),
    ("level 2", level_ini(1, 1, 10, 1, 1, 1, 50)),
]

# Only the rule tests, every heuristic off, 50 body lines: for finding which rules match.
PROBE_INI = ("[Nettoria]\r\nReadLines=50\r\n[Rules]\r\nNoFrom=0\r\nNoTo=0\r\nSelf=0\r\n"
             "MaxDest=0\r\nNoSubj=0\r\nSubjSpaces=0\r\nCheckFrom=1\r\nCheckDomain=1\r\n"
             "CheckSubject=1\r\nCheckTLD=1\r\nWABFriends=0\r\n")

# A report line of the filter -> (section of the rule it names, rule), or (None, reason).
REASONS = [
    (re.compile(r"^Ricevuto tramite TLD (.+) indesiderato$"), "TLD"),
    (re.compile(r"^Ricevuto da dominio '(.+)' indesiderato$"), "Domain"),
    (re.compile(r"^Testo indesiderato \((.+)\)$"), "Body"),
    (re.compile(r"^Mittente da TLD (.+) indesiderato( \(return path\))?$"), "TLD"),
    (re.compile(r"^Mittente '(.+)' indesiderato( \(return path\))?$"), "From"),
    (re.compile(r"^Dominio '(.+)' indesiderato( \(return path\))?$"), "Domain"),
    (re.compile(r"^Destinatario uguale ad un mittente indesiderato \('(.+)'\)$"), "From"),
    (re.compile(r"^Destinatario appartenente al dominio '(.+)' indesiderato$"), "Domain"),
    (re.compile(r"^Oggetto '(.+)' indesiderato$"), "Subject"),
]

SECTIONS = ["From", "Domain", "Subject", "Body"]


def parse_reason(text):
    for pattern, section in REASONS:
        m = pattern.match(text)
        if m:
            rule = m.group(1)
            return section, rule[3:] if rule.startswith("#  ") else rule
    return None, text


def fold_of(path, k):
    return int(hashlib.md5(os.path.basename(path).encode()).hexdigest(), 16) % k


def date_of(path):
    """When the message arrived: the mbox "From " line's date, else its Date field."""
    with open(path, "rb") as f:
        head = f.read(65536).decode("latin-1").replace("\r\n", "\n").split("\n\n", 1)[0]
    m = re.match(r"From \S+\s+\w{3} (\w{3})\s+(\d+) (\d+):(\d+):(\d+) (\d{4})", head)
    if m:
        month = "JanFebMarAprMayJunJulAugSepOctNovDec".index(m.group(1)) // 3 + 1
        return datetime.datetime(int(m.group(6)), month, *map(int, m.group(2, 3, 4, 5)))
    m = re.search(r"^date:(.*)$", head, re.M | re.I)
    try:
        return email.utils.parsedate_to_datetime(m.group(1).strip()).replace(tzinfo=None)
    except (AttributeError, TypeError, ValueError):
        return datetime.datetime.min  # undated: counted with the earlier mail


# --- candidates -------------------------------------------------------------------------------

def read_message(path):
    with open(path, "rb") as f:
        data = f.read().decode("latin-1")
    data = data.replace("\r\n", "\n")
    if data.startswith("From "):
        data = data.split("\n", 1)[1] if "\n" in data else ""
    head, _, body = data.partition("\n\n")
    fields = []
    for line in head.split("\n"):
        if line[:1] in (" ", "\t") and fields:
            fields[-1] = (fields[-1][0], fields[-1][1] + " " + line.strip())
        elif ":" in line:
            name, _, value = line.partition(":")
            fields.append((name.strip().lower(), value.strip()))
    return fields, body.split("\n")[:50]


ADDRESS = re.compile(r"[a-z0-9._%+-]+@[a-z0-9-]+(?:\.[a-z0-9-]+)+")
HOST = re.compile(r"(?<![a-z0-9.@_-])[a-z0-9-]+(?:\.[a-z0-9-]+)+(?![a-z0-9_-])")


def registered_domain(host):
    labels = host.strip(".").split(".")
    if len(labels) < 2 or all(l.isdigit() for l in labels) or not labels[-1].isalpha():
        return None
    if labels[-1] in ("local", "localdomain", "lan", "home", "internal", "domain"):
        return None  # a machine's default name, not a registered domain
    if {"edu", "ac", "gov", "mil"} & set(labels[-3:]):
        return None  # institutions: their relays were abused, they send ordinary mail too
    n = 3 if len(labels[-1]) == 2 and labels[-2] in SECOND_LEVEL and len(labels) >= 3 else 2
    domain = ".".join(labels[-n:])
    # Short names also occur inside longer ones (a rule is a substring test).
    if len(labels[-n]) < 5 or domain in PROVIDERS:
        return None
    return domain


def plain_word(w):
    return sum(c.isdigit() for c in w) < 3 and re.fullmatch(r"[a-z0-9$!?'.,:&/-]+", w)


RECIPIENT_FIELDS = ("to", "cc", "delivered-to", "x-original-to", "envelope-to")


def own_domains(files):
    """The mailbox owner's own domains and receiving servers: the recipients' domains and the
    hosts that took the mail in (the first two Received lines). A rule naming one would
    match every message of the mailbox."""
    own = set()
    for path in files:
        fields, _ = read_message(path)
        received = 0
        for name, value in fields:
            value = value.lower()
            hosts = []
            if name in RECIPIENT_FIELDS:
                hosts = [a.split("@", 1)[1] for a in ADDRESS.findall(value)]
            elif name == "received":
                hosts = [a.split("@", 1)[1] for a in ADDRESS.findall(value)]
                if received < 2:
                    hosts += re.findall(r"\bby ([a-z0-9.-]+)", value)
                received += 1
            for host in hosts:
                labels = host.strip(".").split(".")
                for n in (2, 3):
                    if len(labels) >= n:
                        own.add(".".join(labels[-n:]))
    return own


def content_words(words):
    return sum(1 for w in words if len(w.strip("!?.,:'")) >= 4 and w not in STOPWORDS)


def candidates(spam_files, body, own):
    """Rule texts worth asking the filter about, per section."""
    counts = {s: collections.Counter() for s in SECTIONS}
    for path in spam_files:
        fields, lines = read_message(path)
        found = {s: set() for s in SECTIONS}
        # The recipients' names are no mark of spam (a corpus may even mask them).
        names = {a.split("@")[0] for n, v in fields if n in RECIPIENT_FIELDS
                 for a in ADDRESS.findall(v.lower()) if len(a.split("@")[0]) >= 3}
        for name, value in fields:
            value = value.lower()
            if name in ("from", "return-path"):
                # A rule is a substring test: a short local part would also name every
                # address at that domain that ends with it ("pe@" in "hope@").
                found["From"].update(a for a in ADDRESS.findall(value)
                                     if not SYSTEM_SENDER.search(a)
                                     and len(a.split("@", 1)[0]) >= 4
                                     and a.split("@", 1)[1] not in own
                                     and not any(x in a for x in names))
            # The senders' own domains. Relay names are left out: the networks a spam
            # machine used carry ordinary mail too, and the names bulk-mail software makes up
            # are often those of real companies, whose mail a rule would then delete.
            if name in ("from", "return-path", "reply-to"):
                for host in HOST.findall(value.replace("@", " ")):
                    domain = registered_domain(host)
                    if domain and domain not in own:
                        found["Domain"].add(domain)
            if name == "subject" and "=?" not in value:
                # An advertising label marks advertisements people asked for too: a phrase
                # is made of the words around it, never of the label.
                words = [w for w in value.split() if w not in ADVERTISING_LABELS]
                if all(plain_word(w) for w in words):
                    for n in range(3, 7):
                        for i in range(len(words) - n + 1):
                            p = words[i:i + n]
                            if content_words(p) >= 3 and not any(x in w for w in p for x in names):
                                found["Subject"].add(" ".join(p))
        if body:
            for line in lines:
                words = line.lower().split()
                if len(words) >= 5 and all(plain_word(w) for w in words):
                    found["Body"].update(" ".join(words[i:i + 6])
                                         for i in range(len(words) - 5)
                                         if content_words(words[i:i + 6]) >= 3)
        for s in SECTIONS:
            counts[s].update(found[s])
    least = {"From": 2, "Domain": 2, "Subject": 2, "Body": 3}
    return {s: sorted(c for c, n in counts[s].items() if n >= least[s] and ini_safe(c))
            for s in SECTIONS}


def ini_safe(text):
    return (text == text.strip() and text[:1] not in ";[#" and "|" not in text
            and "'" not in text and "(" not in text and ")" not in text and text.isascii())


def usable_seed(section, rule):
    """A rule of the current set worth measuring again: not of a kind that misfires on mail
    it was not chosen on (charset markers, symbols, short body phrases, providers)."""
    if "=?" in rule or not re.search(r"[a-z]{3}", rule):
        return False
    if section == "Body":
        return len(rule.split()) >= 3 and len(rule) >= 12  # "next of kin" is ordinary too
    if section == "Domain":
        return rule.lstrip("@") not in PROVIDERS
    if section == "From":
        return "@" in rule  # a bare word may well be part of a real person's address
    return section == "Subject"


def read_seed_file(path):
    """{(section, rule)} of a plain list: "[Section]" lines start a section, "#" lines are
    comments, every other non-empty line is one rule (lower case, as the lookups compare)."""
    seeds = set()
    section = None
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            if line.startswith("[") and line.endswith("]"):
                section = line[1:-1]
                if section not in SECTIONS:
                    sys.exit("%s:%d: unknown section %s" % (path, number, line))
            elif section is None or not ini_safe(line.replace("'", "")):
                sys.exit("%s:%d: not a usable rule: %s" % (path, number, line))
            else:
                seeds.add((section, line.lower()))
    return seeds


# --- the filter -------------------------------------------------------------------------------

class Filter:
    def __init__(self, nettoriad, work):
        self.nettoriad = nettoriad
        self.work = work
        self.env = dict(os.environ)
        # No address book, no profile of the user's: no sender counts as a friend.
        for var, sub in (("HOME", "home"), ("XDG_DATA_HOME", "data"), ("XDG_CONFIG_HOME", "cfg")):
            self.env[var] = os.path.join(work, sub)
            os.makedirs(self.env[var], exist_ok=True)
        self.runs = 0

    def judge(self, rules, tlds, ini, files):
        """Runs the filter over `files`; returns {path: [report lines]} of the spam verdicts."""
        self.runs += 1
        folder = os.path.join(self.work, "folder")
        shutil.rmtree(folder, ignore_errors=True)
        os.makedirs(folder)
        write_rules(os.path.join(folder, "rules.ini"), rules, "", {})
        write_tlds(os.path.join(folder, "TLD.ini"), tlds)
        with open(os.path.join(folder, "nettoria.ini"), "w", newline="") as f:
            f.write(ini)
        verdicts = {}
        for start in range(0, len(files), 500):
            out = subprocess.run([self.nettoriad, "--folder", folder, "--classify"]
                                 + files[start:start + 500], env=self.env, check=True,
                                 stdout=subprocess.PIPE).stdout.decode("utf-8", "replace")
            for line in out.splitlines():
                parts = line.split("\t")
                if len(parts) == 3 and parts[0] == "SPAM":
                    verdicts[parts[1]] = parts[2].split(" | ")
                elif parts[0] == "error":
                    sys.exit("nettoriad: " + line)
        return verdicts

    def matches(self, rules, files):
        """{path: {(section, rule)}}: every candidate rule each message meets."""
        # A section is read in one piece of at most 32,767 characters: ask in batches.
        met = collections.defaultdict(set)
        batch = {s: [] for s in rules}
        size = {s: 0 for s in rules}
        todo = [(s, r) for s in rules for r in sorted(rules[s])]
        for section, rule in todo + [(None, None)]:
            if section is None or size[section] + len(rule) + 8 > 30000:
                for path, found in self.peel(batch, files).items():
                    met[path] |= found
                batch = {s: [] for s in rules}
                size = {s: 0 for s in rules}
            if section is not None:
                batch[section].append(rule)
                size[section] += len(rule) + 8
        return met

    def peel(self, rules, files):
        """Every rule of one batch each message meets: each report names the first rule that
        matched; that rule is taken out and the message judged again until none matches."""
        rules = {s: set(r) for s, r in rules.items()}
        met = collections.defaultdict(set)
        todo = list(files)
        while todo:
            verdicts = self.judge(rules, {}, PROBE_INI, todo)
            found = set()
            for path, reasons in verdicts.items():
                for reason in reasons:
                    section, rule = parse_reason(reason)
                    if section:
                        met[path].add((section, rule))
                        found.add((section, rule))
            for section, rule in found:
                rules[section].discard(rule)
            todo = [p for p in verdicts if any(parse_reason(r)[0] for r in verdicts[p])]
        return met


def write_rules(path, rules, version, web):
    with open(path, "w", newline="") as f:
        if version:
            f.write("[Regole]\r\nVersione=%s\r\n\r\n" % version)
        if web:
            f.write("[Web]\r\n" + "".join("%s=%s\r\n" % kv for kv in web.items()) + "\r\n")
        for section in SECTIONS:
            entries = sorted(rules.get(section, ()))
            if entries or version:
                f.write("[%s]\r\n" % section)
                f.write("".join("%s=1\r\n" % e.replace("=", "{u}") for e in entries) + "\r\n")


def write_tlds(path, tlds):
    with open(path, "w", newline="") as f:
        f.write("[TLD]\r\n" + "".join("%s=%d\r\n" % kv for kv in sorted(tlds.items())))


def read_rules(folder):
    rules = {s: set() for s in SECTIONS}
    parser = configparser.RawConfigParser(delimiters=("=",), comment_prefixes=(), strict=False)
    parser.optionxform = str
    with open(os.path.join(folder, "rules.ini"), encoding="utf-8") as f:
        parser.read_file(f)
    for section in SECTIONS:
        if parser.has_section(section):
            rules[section] = {k.replace("{u}", "=") for k, v in parser.items(section) if v > "0"}
    tld = configparser.RawConfigParser(delimiters=("=",), comment_prefixes=(), strict=False)
    tld.optionxform = str
    with open(os.path.join(folder, "TLD.ini"), encoding="utf-8") as f:
        tld.read_file(f)
    tlds = {k: int(v) for k, v in tld.items("TLD")}
    return rules, tlds


# --- choosing ---------------------------------------------------------------------------------

# Spam a rule must catch on the training mail before it is considered, by section.
MIN_SUPPORT = {"From": 2, "Domain": 2, "Subject": 2, "Body": 3}


def choose(met, ham, spam, seeds):
    """Rules that delete none of `ham` and catch most of `spam`: the current set's rules
    (`seeds`), every sender and domain that catches at least two spam, and phrases that
    each catch at least two (three in a body) not caught by the phrases before them."""
    bad = set()
    for path in ham:
        bad |= met.get(path, set())
    caught = collections.defaultdict(set)
    for path in spam:
        for rule in met.get(path, set()):
            if rule not in bad:
                caught[rule].add(path)
    # The current set's rules stay while they delete no ham: a phrase no spam here holds
    # may still be common elsewhere, and it costs nothing while it misfires nowhere.
    chosen = {r for r in seeds if r not in bad}
    covered = set().union(*(caught.get(r, set()) for r in chosen if r[0] in ("Subject", "Body")))
    caught = {r: p for r, p in caught.items() if len(p) >= MIN_SUPPORT[r[0]] and r not in chosen}
    # Every sender and domain that passes names its own party: all are kept, so that spam
    # from one of them is caught also when it does not name the others. Phrases come in
    # families (the n-grams of one subject): a greedy cover keeps one of each.
    chosen |= {r for r in caught if r[0] in ("From", "Domain")}
    caught = {r: p for r, p in caught.items() if r not in chosen}
    # Most new spam first; among equals the subject, then the longer text.
    rank = {"Subject": 0, "Body": 1}
    while True:
        gain = {r: len(p - covered) for r, p in caught.items()}
        worth = [r for r in caught if gain[r] >= MIN_SUPPORT[r[0]]]
        if not worth:
            break
        rule = max(worth, key=lambda r: (gain[r], -rank[r[0]], len(r[1]), r))
        chosen.add(rule)
        covered |= caught.pop(rule)
    return chosen


def clean(flt, chosen, ham):
    """`chosen` without the rules that the filter finds in `ham`. Peeling takes a rule out
    for every message once any message has shown it, so a message whose earlier rules were
    still being peeled may never report it; judging the chosen set again catches those."""
    chosen = set(chosen)
    while True:
        verdicts = flt.judge(split(chosen), {}, PROBE_INI, ham)
        found = {parse_reason(r) for rs in verdicts.values() for r in rs} & chosen
        if not found:
            return chosen
        chosen -= found


def split(chosen):
    return {s: {r for sec, r in chosen if sec == s} for s in SECTIONS}


def measure(flt, rules, tlds, ham, spam):
    """Per setting: (spam caught, ham deleted, ham deleted by a rule)."""
    figures = {}
    for name, ini in SETTINGS:
        verdicts = flt.judge(rules, tlds, ini, ham + spam)
        caught = sum(1 for p in spam if p in verdicts)
        deleted = [p for p in ham if p in verdicts]
        by_rule = [p for p in deleted if any(parse_reason(r)[0] for r in verdicts[p])]
        figures[name] = (caught, len(deleted), len(by_rule))
    return figures


def percent(n, total):
    return "%d (%.1f %%)" % (n, 100.0 * n / total) if total else "0"


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("corpus")
    ap.add_argument("--nettoriad", required=True)
    ap.add_argument("--folds", type=int, default=5)
    ap.add_argument("--body", action="store_true", help="also consider body phrases")
    ap.add_argument("--write", metavar="DATA", help="store the new rules.ini and TLD.ini here")
    ap.add_argument("--compare", metavar="DATA", help="also measure the rule files found here")
    ap.add_argument("--seeds", metavar="DATA",
                    help="also measure the rules of the set found here (the current one)")
    ap.add_argument("--seed-file", metavar="FILE", action="append", default=[],
                    help="also measure the hand-written rules listed here (may be repeated)")
    ap.add_argument("--work", help="working folder (default: a temporary one)")
    args = ap.parse_args()

    work = args.work or tempfile.mkdtemp(prefix="make_rules.")
    flt = Filter(os.path.abspath(args.nettoriad), work)
    listing = lambda kind: sorted(os.path.join(args.corpus, kind, n)
                                  for n in os.listdir(os.path.join(args.corpus, kind)))
    ham, spam = listing("ham"), listing("spam")
    k = args.folds
    print("corpus: %d ham, %d spam, %d folds" % (len(ham), len(spam), k), file=sys.stderr)

    own = own_domains(ham + spam)
    cands = candidates(spam, args.body, own)
    seeds = set()
    if args.seeds:
        rules, _ = read_rules(args.seeds)
        seeds = {(sec, r) for sec in SECTIONS for r in rules[sec] if usable_seed(sec, r)}
    for path in args.seed_file:
        seeds |= read_seed_file(path)
    for sec, r in seeds:
        cands[sec] = sorted(set(cands[sec]) | {r})
    print("candidates: " + ", ".join("%s %d" % (s, len(c)) for s, c in cands.items()),
          file=sys.stderr)
    met = flt.matches(cands, ham + spam)
    print("matching done in %d filter runs" % flt.runs, file=sys.stderr)
    met_ham = collections.Counter(r for p in ham for r in met.get(p, ()))
    met_spam = collections.Counter(r for p in spam for r in met.get(p, ()))
    for rule in sorted(seeds):
        if met_ham[rule]:
            print("seed left out, meets %d good messages: %s %s"
                  % (met_ham[rule], *rule), file=sys.stderr)
    print("seeds that meet spam: " + ", ".join("%s %d" % (r[1], met_spam[r]) for r in
          sorted(seeds, key=lambda r: -met_spam[r]) if met_spam[r] and not met_ham[r]),
          file=sys.stderr)

    # The hash folds, then the time split: chosen on the earlier mail, measured on the later
    # (cut at the spam's median date), which is closer to meeting next month's spam.
    splits = []
    for f in range(k):
        splits.append(("fold %d" % (f + 1), lambda p, f=f: fold_of(p, k) != f))
    dates = {p: date_of(p) for p in ham + spam}
    cut = sorted(dates[p] for p in spam)[len(spam) // 2]
    splits.append(("time split", lambda p: dates[p] < cut))
    print("time split: chosen on mail before %s, measured on the rest" % cut, file=sys.stderr)

    rows = collections.defaultdict(list)  # (set, setting) -> per-split figures
    picks = []
    held = []
    for name, train in splits:
        test_ham = [p for p in ham if not train(p)]
        test_spam = [p for p in spam if not train(p)]
        train_ham = [p for p in ham if train(p)]
        chosen = clean(flt, choose(met, train_ham, [p for p in spam if train(p)], seeds),
                       train_ham)
        picks.append(chosen)
        held.append((len(test_ham), len(test_spam)))
        sets = [("new", (split(chosen), {})), ("none", ({}, {}))]
        if args.compare:
            sets.append(("old", read_rules(args.compare)))
        for label, (rules, tlds) in sets:
            for setting, fig in measure(flt, rules, tlds, test_ham, test_spam).items():
                rows[(label, setting)].append(fig)
        print("%s: %d rules, held out %d ham and %d spam"
              % (name, len(chosen), len(test_ham), len(test_spam)), file=sys.stderr)

    final = clean(flt, choose(met, ham, spam, seeds), ham)
    stable = {r for r in final if sum(r in c for c in picks[:k]) >= (k + 1) // 2}
    print("chosen on the whole corpus: %d, chosen by most splits too: %d"
          % (len(final), len(stable)), file=sys.stderr)

    labels = {"new": "new rules", "old": "old rules", "none": "no rules (heuristics alone)"}
    print("| Rules | Setting | " + " | ".join(name for name, _ in splits[:k])
          + " | all folds | time split |")
    print("|---|---|" + "---:|" * (k + 2))
    cell = lambda c, d, r, n: "%.1f %% / %d (%d)" % (100.0 * c / n, d, r)
    for label in ("old", "new", "none"):
        for setting, _ in SETTINGS:
            figs = rows.get((label, setting))
            if not figs:
                continue
            cells = [cell(*fig, held[i][1]) for i, fig in enumerate(figs[:k])]
            cells.append(cell(*(sum(x[i] for x in figs[:k]) for i in range(3)), len(spam)))
            cells.append(cell(*figs[k], held[k][1]))
            print("| %s | %s | %s |" % (labels[label], setting, " | ".join(cells)))
    print()
    print("Cells: spam caught / ham deleted (of which by a rule), on the held-out part.")
    print("Rules per split: " + ", ".join(str(len(c)) for c in picks)
          + "; shipped: %d" % len(stable))
    print("time split: %d ham and %d spam held out" % held[k])

    if args.write:
        rules = split(stable)
        old = configparser.RawConfigParser(delimiters=("=",), comment_prefixes=(), strict=False)
        old.optionxform = str
        with open(os.path.join(args.write, "rules.ini"), encoding="utf-8") as f:
            old.read_file(f)
        version = bump(old.get("Regole", "Versione", fallback="1.0"))
        web = dict(old.items("Web")) if old.has_section("Web") else {}
        write_rules(os.path.join(args.write, "rules.ini"), rules, version, web)
        write_tlds(os.path.join(args.write, "TLD.ini"), {t: 0 for t in TLDS})
        print("wrote %s (Versione %s)" % (args.write, version), file=sys.stderr)
    if not args.work:
        shutil.rmtree(work)


def bump(version):
    head, _, last = version.rpartition(".")
    return (head + "." if head else "") + str(int(last) + 1) if last.isdigit() else version + ".1"


if __name__ == "__main__":
    main()
