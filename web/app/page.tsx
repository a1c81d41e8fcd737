"use client";

import AppProvider from "@/components/app-provider";
import AuthenticationProvider from "@/components/authentication-provider";
import WorkspaceDashboard from "@/components/workspace/workspace-dashboard";

export default function HomePage() {
  return (
    <AuthenticationProvider>
      <AppProvider>
        <WorkspaceDashboard />
      </AppProvider>
    </AuthenticationProvider>
  );
}
