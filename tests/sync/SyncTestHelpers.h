#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include "helpers/MessagePump.h"
#include "sync/GroupSyncServer.h"
#include "sync/InterPluginCommunication.h"

#include <initializer_list>
#include <vector>

namespace SyncTestHelpers
{
    /** How long a test waits for traffic that should arrive; generous for sanitizer builds on
        a loaded machine. Passing tests never wait this long. */
    constexpr int waitTimeoutMs = 30000;

    inline juce::MemoryBlock bytes (std::initializer_list<int> values)
    {
        juce::MemoryBlock block;

        for (auto v : values)
        {
            const auto byte = (uint8_t) v;
            block.append (&byte, 1);
        }

        return block;
    }

    inline juce::MemoryBlock text (const char* s)
    {
        return juce::MemoryBlock (s, strlen (s));
    }

    inline juce::String hex (const juce::MemoryBlock& block)
    {
        return juce::String::toHexString (block.getData(), (int) block.getSize());
    }

    /** Keeps every inner message it is given; message thread only. */
    struct RecordingListener : public InterPluginCommunication::Listener
    {
        void messageReceived (const juce::MemoryBlock& message) override { received.push_back (message); }

        std::vector<juce::MemoryBlock> received;
    };

    /** Waits until the relay hosted by the given link has accepted the given number of clients
        and has delivered their connection callbacks. */
    inline bool waitForConnections (const InterPluginCommunication& host, int count)
    {
        const auto* server = host.getServer();

        if (server == nullptr)
            return false;

        if (! TestHelpers::pumpUntil ([&] { return server->getNumConnections() >= count; },
                                      10000))
            return false;

        // The accepted connections post their connection callback before they read anything.
        TestHelpers::pumpMessages (50);
        return true;
    }

    /** A client socket of the test's own, speaking raw bytes to the relay. */
    struct RawClient
    {
        bool connect() { return socket.connect ("127.0.0.1", InterPluginCommunication::port, 2000); }

        bool send (const juce::MemoryBlock& data)
        {
            return socket.write (data.getData(), (int) data.getSize()) == (int) data.getSize();
        }

        /** Reads what has arrived so far into received, without blocking. */
        void poll()
        {
            char buffer[4096];

            while (socket.waitUntilReady (true, 0) == 1)
            {
                const auto n = socket.read (buffer, (int) sizeof (buffer), false);

                if (n <= 0)
                    break;

                received.append (buffer, (size_t) n);
            }
        }

        bool receiveAtLeast (size_t numBytes, int timeoutMs = 5000)
        {
            return TestHelpers::pumpUntil ([&] {
                                               poll();
                                               return received.getSize() >= numBytes; },
                                           timeoutMs);
        }

        /** True once the relay has closed the connection (end of stream or reset). */
        bool waitForClose (int timeoutMs)
        {
            return TestHelpers::pumpUntil ([&] {
                                           char buffer[4096];

                                           while (socket.waitUntilReady (true, 0) == 1)
                                               if (socket.read (buffer, (int) sizeof (buffer), false) <= 0)
                                                   return true;

                                           return socket.waitUntilReady (true, 0) < 0; },
                                           timeoutMs);
        }

        juce::StreamingSocket socket;
        juce::MemoryBlock received;
    };

    /** The frame that the framework's connection puts around a payload. */
    inline juce::MemoryBlock frame (const juce::MemoryBlock& payload, uint32_t magic = 0xf2b49e2c)
    {
        juce::MemoryOutputStream out;
        out.writeInt ((int) magic);
        out.writeInt ((int) payload.getSize());
        out.write (payload.getData(), payload.getSize());
        return out.getMemoryBlock();
    }

    /** The payload a link sends: group name, zero byte, 32-bit sender 0, inner message. */
    inline juce::MemoryBlock payload (const char* groupName, const juce::MemoryBlock& inner)
    {
        juce::MemoryOutputStream out;
        out.writeString (groupName);
        out.writeInt (0);
        out.write (inner.getData(), inner.getSize());
        return out.getMemoryBlock();
    }
} // namespace SyncTestHelpers
