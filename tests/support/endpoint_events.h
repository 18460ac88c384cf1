// Every event a ServerEndpoint raises, in order, as lines of text with the
// data each carried: what endpoint tests compare against.
//
// Public: part of test_support's interface, for its users.
#pragma once

#include "server_endpoint.h"

#include <QObject>

#include <string>
#include <vector>

struct EventLog
{
    explicit EventLog(ServerEndpoint& s)
    {
        QObject::connect(&s, &ServerEndpoint::ClientConnected, [this, &s] {
            lines.push_back("connected " + s.GetClient());
        });
        QObject::connect(&s, &ServerEndpoint::DataArrived, [this, &s] {
            lines.push_back("data " + s.GetClient() + " " + s.GetData());
        });
        QObject::connect(&s, &ServerEndpoint::ClientLeft, [this, &s] {
            lines.push_back("left " + s.GetClient() + " [" + s.GetData() + "]");
        });
    }
    std::vector<std::string> lines;
};
