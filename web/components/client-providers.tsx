"use client";

import type { ReactNode } from "react";

type ClientProvidersProps = { children: ReactNode };

// The providers around every page. Sign-in mirroring of the host's token
// vault joins here with the sign-in providers.
export default function ClientProviders({ children }: ClientProvidersProps) {
  return <>{children}</>;
}
