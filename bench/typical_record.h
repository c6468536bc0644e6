/*
 * Builds one data::Pc from constants, so that encoding and sending are measured on the same
 * document in every run, whatever machine runs them. Each call returns a record of its own, which
 * the caller may change.
 */
#pragma once

// An inventory record as a typical office desktop reports it, for the benchmarks.

#include "internal/data/pc.h"

namespace bench {

inline data::Pc TypicalRecord() {
  data::Pc pc;
  pc.Mac = "00:1A:2B:3C:4D:5E";
  pc.Ip = "192.168.1.5";
  pc.Ipv6 = "FE80::1C2D:3E4F:5A6B:7C8D";
  pc.HostName = "ws-buh-014";
  pc.User = "ivanov.i";
  pc.UserLogin = "CORP\\ivanov.i";
  pc.UserName = "Иванов Иван Иванович";
  pc.OsType = "windows";
  pc.OsVersion = "10";
  pc.OsBuilds = "19045";
  pc.Baseboard = {"Default string", "210485773101234", "ASUSTeK COMPUTER INC.", "Rev 1.xx",
                  "PRIME B450M-A"};
  // 17179869184 bytes are 16 GiB, the sum of the two modules of 8589934592 below; the usable
  // figure is a little smaller.
  pc.Memory.TotalPhysicalBytes = 17179869184;
  pc.Memory.TotalUsableBytes = 17090838528;
  pc.Memory.Modules = {{"BANK 0", "DIMM_A1", "1A2B3C4D", 8589934592, "Kingston"},
                       {"BANK 2", "DIMM_B1", "5E6F7A8B", 8589934592, "Kingston"}};
  pc.Cpu.TotalCores = 6;
  pc.Cpu.TotalThreads = 12;
  pc.Cpu.Processors = {{0, 6, 12, "AuthenticAMD", "AMD Ryzen 5 3600 6-Core Processor"}};
  pc.Disk = {{"Samsung SSD 870 EVO 500GB", "S6PXNS0T123456A", 500105249280},
             {"WDC WD10EZEX-08WN4A0", "WD-WCC6Y1234567", 1000204886016}};
  return pc;
}

}  // namespace bench
