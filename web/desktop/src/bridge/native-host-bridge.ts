// A bridge to the real native commands for tests running in Node: it starts the
// windowless command host (tools/command_host.cpp) with its own HOME and data folder and
// sends each call as one line. Events and dialogs need a window and are not offered.

import { spawn, type ChildProcessWithoutNullStreams } from "node:child_process";
import { existsSync } from "node:fs";
import { resolve } from "node:path";
import { createInterface } from "node:readline";
import type { NativeBridge, UnlistenFn } from "./bridge";

/** Where the build puts the host, unless PRIOMARK_COMMAND_HOST names another. */
export function commandHostPath(): string {
  return process.env.PRIOMARK_COMMAND_HOST ?? resolve(__dirname, "../../../../build/command_host");
}

export function commandHostBuilt(): boolean {
  return existsSync(commandHostPath());
}

interface Pending {
  resolve: (value: unknown) => void;
  reject: (error: unknown) => void;
}

export class NativeHostBridge implements NativeBridge {
  private readonly child: ChildProcessWithoutNullStreams;
  private readonly pending = new Map<number, Pending>();
  private nextId = 1;
  private readonly exited: Promise<void>;

  /** Starts a host whose HOME and XDG_DATA_HOME are the given folders. */
  constructor(env: { home: string; dataHome: string }) {
    this.child = spawn(commandHostPath(), [], {
      env: { ...process.env, HOME: env.home, XDG_DATA_HOME: env.dataHome },
      stdio: ["pipe", "pipe", "pipe"],
    });
    const lines = createInterface({ input: this.child.stdout });
    lines.on("line", (line) => {
      const reply = JSON.parse(line) as { id: number; ok: boolean; value?: unknown; error?: string };
      const waiting = this.pending.get(reply.id);
      if (!waiting) return;
      this.pending.delete(reply.id);
      if (reply.ok) waiting.resolve(reply.value ?? null);
      else waiting.reject(reply.error);
    });
    this.exited = new Promise((done) => {
      this.child.on("exit", () => {
        for (const waiting of this.pending.values()) waiting.reject("The command host ended.");
        this.pending.clear();
        done();
      });
    });
  }

  invoke(cmd: string, args: Record<string, unknown> = {}): Promise<unknown> {
    const id = this.nextId++;
    return new Promise((resolvePromise, reject) => {
      this.pending.set(id, { resolve: resolvePromise, reject });
      this.child.stdin.write(`${JSON.stringify({ id, cmd, args })}\n`);
    });
  }

  async listen(): Promise<UnlistenFn> {
    throw "Events need a window.";
  }

  /** Ends the host once every call has been answered. */
  async close(): Promise<void> {
    this.child.stdin.end();
    await this.exited;
  }
}
