// What the recording stand-in transport saw (read by the tests through the
// exported fake_transport_record()).
#pragma once

struct FakeTransportRecord {
    int created;
    int releases;
    int destroyed;
    int uninits;
    int unlocks;
    long lock_timeout;
    char init_string[64];
    char last_call[8];
    int last_cdb_first;
    long last_cdb_length;
    long last_data_length;
    int first_data_byte;
};

using FakeTransportRecordFunction = FakeTransportRecord* (*)();
