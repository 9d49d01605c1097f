#pragma once
// The probes the new-project wizard and the host interface dialog offer:
// what the probe library finds on USB or TCP/IP, and on TCP/IP also the GDB
// servers the user configured (settings AppData/GdbServers, a list of
// "host:port" texts), which the library cannot discover. User-interface
// thread only.
#include "platform/probe/Traxo.h"

#include <QString>
#include <QStringList>

// Capacity of a probe list.
constexpr int kProbeListSize = 100;

QStringList GetConfiguredGdbServers();
void SetConfiguredGdbServers(const QStringList& servers);
// Adds a "host:port" text that names a GDB server and is not configured
// yet; false when it is no such text or already listed.
bool AddConfiguredGdbServer(const QString& server);

// A GDB server's record: product "GDB server", the IPv4 address of a
// numeric host or "localhost", the port (when one is given) in the first
// two reserved bytes. False for a host that is not an IPv4 address.
bool MakeGdbServerRecord(const QString& server, TRAXOARM_PROBE_INFO* record);
// The port of a GDB server record; 0 for the library's own records.
int GdbServerPortOf(const TRAXOARM_PROBE_INFO& record);

// Fills up to capacity records for the host-interface mask (1 USB, 2 TCP/IP)
// and completes them with ReadProbeListDetails. The count of records, 0 or
// less when none were found or the library holds a connection.
int ListProbes(int mask, TRAXOARM_PROBE_INFO* list, int capacity);

// The table's texts of column 1: the serial number in decimal (USB); the
// IP address as "%d.%d.%d.%d" followed by ":port" for a GDB server (TCP/IP).
QString ProbeSerialText(const TRAXOARM_PROBE_INFO& record);
QString ProbeAddressText(const TRAXOARM_PROBE_INFO& record);
QString ProbeProductText(const TRAXOARM_PROBE_INFO& record);
