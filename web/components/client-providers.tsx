"use client";

import type { ReactNode } from "react";
import DesktopAuthProvider from "@/components/desktop-auth-provider";
import { hasDesktopBridge } from "@/lib/desktop-host";

type ClientProvidersProps = { children: ReactNode };

// The providers around every page: inside the desktop host, the mirror of
// the host's token vault; in a plain browser, nothing.
export default function ClientProviders({ children }: ClientProvidersProps) {
  if (hasDesktopBridge()) return <DesktopAuthProvider>{children}</DesktopAuthProvider>;
  return <>{children}</>;
}
