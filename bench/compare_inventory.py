"""Reads the outputs of bench/compare_inventory.sh and prints, in Markdown, the time and
memory of each run and a table of the values each inventory reports.

    compare_inventory.py OUT_DIR
"""

import json
import os
import sys
import xml.etree.ElementTree as ET

PEERS = ("fusioninventory", "ocsinventory")


def load_xml(path):
    """Each section of the inventory's CONTENT as a list of {tag: text}."""
    content = ET.parse(path).getroot().find("CONTENT")
    sections = {}
    for element in content:
        sections.setdefault(element.tag, []).append(
            {child.tag: (child.text or "").strip() for child in element})
    return sections


def first(sections, name):
    items = sections.get(name) or [{}]
    return items[0]


def megabytes(text, unit):
    """Bytes from a figure in MB as the peers give it: memory in MiB, disks in 10^6 bytes."""
    try:
        return int(float(text) * unit) if text else 0
    except ValueError:
        return 0


def mib(text):
    return megabytes(text, 1 << 20)


def gib(value):
    return f"{value / 2**30:.1f} GiB" if value else ""


def ours_values(doc):
    board, memory, cpu = doc["baseboard"], doc["memory"], doc["cpu"]
    modules = memory["modules"]
    processors = cpu["processors"] or [{}]
    disks = doc["disk"] or [{}]
    return {
        "baseboard vendor": board["vendor"], "baseboard product": board["product"],
        "baseboard version": board["version"], "baseboard serial": board["serial_number"],
        "baseboard asset tag": board["asset_tag"],
        "memory installed": gib(memory["total_physical_bytes"]),
        "memory usable": gib(memory["total_usable_bytes"]),
        "memory modules": "null (unreadable)" if modules is None else str(len(modules)),
        "module vendor": (modules or [{}])[0].get("vendor", ""),
        "module serial": (modules or [{}])[0].get("serial_number", ""),
        "module location": (modules or [{}])[0].get("location", ""),
        "processor model": processors[0].get("model", ""),
        "processor vendor": processors[0].get("vendor", ""),
        "processor cores": str(cpu["total_cores"] or ""),
        "processor threads": str(cpu["total_threads"] or ""),
        "disks": str(len(doc["disk"] or [])),
        "disk model": disks[0].get("model", ""),
        "disk serial": disks[0].get("serial_number", ""),
        "disk size": gib(disks[0].get("size_bytes", 0)),
        "ip": doc["ip"], "ipv6": doc["ipv6"], "mac": doc["mac"],
    }


def peer_values(s, peer):
    bios, hardware = first(s, "BIOS"), first(s, "HARDWARE")
    memories = [m for m in s.get("MEMORIES", []) if mib(m.get("CAPACITY"))]
    cpus = s.get("CPUS", [{}])
    cpu = cpus[0]
    storages = [d for d in s.get("STORAGES", []) if d.get("TYPE", "disk").lower() == "disk"]
    disk = storages[0] if storages else {}
    ip = hardware.get("IPADDR", "")
    nic = next((n for n in s.get("NETWORKS", []) if n.get("IPADDRESS") == ip), {})
    ipv6 = next((n.get("IPADDRESS6") or n.get("IPADDRESS") for n in s.get("NETWORKS", [])
                 if n.get("DESCRIPTION") == nic.get("DESCRIPTION")
                 and ":" in (n.get("IPADDRESS6") or n.get("IPADDRESS") or "")), "")
    cores = cpu.get("CORE") or cpu.get("CORES", "")
    threads = cpu.get("THREAD") if peer == "fusioninventory" else cpu.get("LOGICAL_CPUS")
    disk_model = " ".join(x for x in (disk.get("MANUFACTURER", ""), disk.get("MODEL", "")) if x)
    return {
        "baseboard vendor": bios.get("MMANUFACTURER", ""),
        "baseboard product": bios.get("MMODEL", ""),
        "baseboard version": bios.get("MVERSION", ""),
        "baseboard serial": bios.get("MSN", ""),
        "baseboard asset tag": bios.get("ASSETTAG", ""),
        "memory installed": gib(sum(mib(m.get("CAPACITY")) for m in memories)),
        "memory usable": gib(mib(hardware.get("MEMORY"))),
        "memory modules": str(len(memories)) if "MEMORIES" in s else "",
        "module vendor": (memories or [{}])[0].get("MANUFACTURER", ""),
        "module serial": (memories or [{}])[0].get("SERIALNUMBER", ""),
        "module location": (memories or [{}])[0].get("CAPTION", ""),
        "processor model": cpu.get("NAME") or cpu.get("TYPE", ""),
        "processor vendor": cpu.get("MANUFACTURER", ""),
        "processor cores": str(sum(int(c.get("CORE") or c.get("CORES") or 0) for c in cpus) or cores),
        "processor threads": str(sum(int((c.get("THREAD") if peer == "fusioninventory"
                                          else c.get("LOGICAL_CPUS")) or 0) for c in cpus)
                                 or threads or ""),
        "disks": f"{len(storages)} (" + ", ".join(d.get("NAME", "?") for d in storages) + ")",
        "disk model": disk_model,
        "disk serial": disk.get("SERIALNUMBER", ""),
        "disk size": gib(megabytes(disk.get("DISKSIZE"), 10**6)),
        "ip": ip, "ipv6": ipv6.upper(), "mac": nic.get("MACADDR", "").upper(),
    }


def run_figures(out, name):
    try:
        with open(os.path.join(out, f"{name}.time")) as f:
            seconds, kib = f.read().split()[-2:]
        return f"{float(seconds):.2f} s", f"{int(kib) / 1024:.1f} MiB"
    except (OSError, ValueError):
        return "failed", ""


def main():
    out = sys.argv[1]
    runs = [name for name in ("ours", "ours-user", "fusioninventory",
                              "fusioninventory-nosoftware", "ocsinventory",
                              "ocsinventory-nosoftware")
            if os.path.exists(os.path.join(out, f"{name}.time"))]
    print("| run | wall time | peak RSS |\n|---|---|---|")
    for name in runs:
        print(f"| {name} | " + " | ".join(run_figures(out, name)) + " |")

    columns = {}
    with open(os.path.join(out, "ours.stdout")) as f:
        columns["ours (root)"] = ours_values(json.load(f))
    if os.path.exists(os.path.join(out, "ours-user.stdout")):
        with open(os.path.join(out, "ours-user.stdout")) as f:
            columns["ours (user)"] = ours_values(json.load(f))
    for peer in PEERS:
        columns[peer] = peer_values(load_xml(os.path.join(out, f"{peer}.stdout")), peer)

    names = list(columns)
    print("\n| value | " + " | ".join(names) + " |")
    print("|---" * (len(names) + 1) + "|")
    for key in columns[names[0]]:
        cells = [columns[n][key].replace("|", "/") or "—" for n in names]
        print(f"| {key} | " + " | ".join(cells) + " |")

    print("\nOurs empty while a peer is not:")
    gaps = [key for key in columns[names[0]]
            if not columns["ours (root)"][key] and any(columns[p][key] for p in PEERS)]
    for key in gaps or ["(none)"]:
        print(f"- {key}")


if __name__ == "__main__":
    main()
